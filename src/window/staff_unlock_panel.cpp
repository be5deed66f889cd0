/*
 * Builds the unlock sheet's widget tree once, styles it through a screen-wide CSS provider, and
 * switches it between a locked and an unlocked state. show_locked and show_unlocked reuse the same
 * widgets: they show or hide the field label, entry and unlock button, and swap the reload button
 * between the gold and quiet classes. set_busy and update_unlock_button together derive the unlock
 * button's sensitivity from busy_ and the entry's length. The owner connects the signals and calls
 * these methods.
 */
#include "window/staff_unlock_panel.h"

namespace kavri {
namespace {

constexpr const char* kLockedTitle = "页面无法恢复，请工作人员输入管理员密码";
constexpr const char* kLockedHint = "选片记录已保存。验证后退出锁定，可使用桌面或重新载入页面。";
constexpr const char* kUnlockedTitle = "已退出锁定";
constexpr const char* kUnlockedHint = "可使用桌面，或重新载入页面继续。";
// set_busy switches the unlock button between these two labels.
constexpr const char* kUnlockLabel = "验证并解锁";
constexpr const char* kBusyLabel = "正在验证…";

// The page's colours and shapes (backdrop, sheet, gold call to action), in GTK's CSS. Theme
// gradients and shadows are cleared so that the buttons look as the page's do.
constexpr const char* kStyle = R"css(
.kavri-unlock-backdrop { background-color: #080808; }
.kavri-unlock-sheet {
  background-color: #181816; border: 1px solid rgba(255,255,255,0.14); border-radius: 28px;
  padding: 40px; box-shadow: 0 28px 90px rgba(0,0,0,0.6);
}
.kavri-unlock-sheet label { color: #f5f5f2; font-family: Inter, "Noto Sans CJK SC", sans-serif; }
.kavri-unlock-sheet .eyebrow { color: #c9ad78; font-size: 14px; letter-spacing: 2px; }
.kavri-unlock-sheet .title { font-size: 28px; font-weight: 600; }
.kavri-unlock-sheet .hint, .kavri-unlock-sheet .field { color: rgba(255,255,255,0.72); font-size: 15px; }
.kavri-unlock-sheet .error { color: #ff9c8f; font-size: 15px; }
.kavri-unlock-sheet entry {
  min-height: 48px; padding: 0 16px; border: 1px solid rgba(255,255,255,0.14);
  border-radius: 13px; background: rgba(255,255,255,0.07); color: #f5f5f2; font-size: 18px;
  box-shadow: none;
}
.kavri-unlock-sheet entry:focus { border-color: #d7bc87; }
.kavri-unlock-sheet button {
  min-height: 48px; border-radius: 13px; background-image: none; box-shadow: none;
  text-shadow: none; font-size: 16px;
}
.kavri-unlock-sheet button.quiet {
  border: 1px solid rgba(255,255,255,0.12); background-color: rgba(255,255,255,0.07);
}
.kavri-unlock-sheet button.quiet label { color: #f5f5f2; }
.kavri-unlock-sheet button.gold { border: 0; background-color: #d7bc87; }
.kavri-unlock-sheet button.gold:hover { background-color: #e5cb98; }
.kavri-unlock-sheet button.gold label { color: #16130d; font-weight: 600; }
.kavri-unlock-sheet button:disabled { opacity: 0.42; }
)css";

// Labels are left-aligned, wrap, and are packed without expanding, so a long text grows the sheet
// downward within its fixed width.
GtkLabel* add_label(GtkBox* box, const char* text, const char* style_class) {
  GtkWidget* label = gtk_label_new(text);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_style_context_add_class(gtk_widget_get_style_context(label), style_class);
  gtk_box_pack_start(box, label, FALSE, FALSE, 0);
  return GTK_LABEL(label);
}

// The call to action is gold: unlocking while the lock holds, reloading once it is left.
void set_gold(GtkButton* button, bool gold) {
  // Removing the opposite class first leaves exactly one of "gold" and "quiet" on the button,
  // whichever state it was in before.
  GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(button));
  gtk_style_context_remove_class(style, gold ? "quiet" : "gold");
  gtk_style_context_add_class(style, gold ? "gold" : "quiet");
}

GtkButton* add_button(GtkBox* box, const char* text, const char* style_class) {
  GtkWidget* button = gtk_button_new_with_label(text);
  gtk_style_context_add_class(gtk_widget_get_style_context(button), style_class);
  // Buttons expand and fill within the homogeneous actions row, so the two share its width
  // equally.
  gtk_box_pack_start(box, button, TRUE, TRUE, 0);
  return GTK_BUTTON(button);
}

void add_style_once() {
  // The provider applies to the whole screen, so the static flag adds the rules only once per
  // process, however many panels are built.
  static bool added = false;
  if (added) return;
  added = true;
  GtkCssProvider* style = gtk_css_provider_new();
  gtk_css_provider_load_from_data(style, kStyle, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(style),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The screen holds its own reference to the provider, so this local one can go.
  g_object_unref(style);
}

}  // namespace

StaffUnlockPanel::StaffUnlockPanel() {
  add_style_once();
  root_ = gtk_event_box_new();
  // The event box starts with a floating reference. Sinking it gives the panel a real reference,
  // which is released only in the destructor.
  g_object_ref_sink(root_);
  gtk_style_context_add_class(gtk_widget_get_style_context(root_), "kavri-unlock-backdrop");

  GtkWidget* sheet = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
  gtk_style_context_add_class(gtk_widget_get_style_context(sheet), "kavri-unlock-sheet");
  gtk_widget_set_halign(sheet, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(sheet, GTK_ALIGN_CENTER);
  // The width is fixed at 560 px, and -1 lets the content decide the height.
  gtk_widget_set_size_request(sheet, 560, -1);
  gtk_container_add(GTK_CONTAINER(root_), sheet);

  GtkBox* box = GTK_BOX(sheet);
  add_label(box, "卡维内部管理", "eyebrow");
  title_ = add_label(box, kLockedTitle, "title");
  hint_ = add_label(box, kLockedHint, "hint");
  field_label_ = GTK_WIDGET(add_label(box, "管理员密码", "field"));
  entry_ = GTK_ENTRY(gtk_entry_new());
  gtk_entry_set_visibility(entry_, FALSE);
  gtk_entry_set_input_purpose(entry_, GTK_INPUT_PURPOSE_PASSWORD);
  // Ties the field label to the entry, so the label's mnemonic moves focus into the entry.
  gtk_label_set_mnemonic_widget(GTK_LABEL(field_label_), GTK_WIDGET(entry_));
  gtk_box_pack_start(box, GTK_WIDGET(entry_), FALSE, FALSE, 0);
  // The error label starts empty; set_error keeps it hidden while its text is empty.
  error_ = add_label(box, "", "error");

  GtkWidget* actions = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_box_set_homogeneous(GTK_BOX(actions), TRUE);
  gtk_box_pack_start(box, actions, FALSE, FALSE, 8);
  reload_ = add_button(GTK_BOX(actions), "重新载入页面", "quiet");
  unlock_ = add_button(GTK_BOX(actions), kUnlockLabel, "gold");
  // show_all makes every child visible once. no_show_all then stops a later show_all on an
  // ancestor from revealing the panel, or the parts show_unlocked hides, and the root starts
  // hidden.
  gtk_widget_show_all(root_);
  gtk_widget_set_no_show_all(root_, TRUE);
  gtk_widget_hide(root_);
}

StaffUnlockPanel::~StaffUnlockPanel() { g_object_unref(root_); }

void StaffUnlockPanel::show_locked() {
  gtk_label_set_text(title_, kLockedTitle);
  gtk_label_set_text(hint_, kLockedHint);
  // Brings back the parts that show_unlocked hid.
  for (GtkWidget* part : {field_label_, GTK_WIDGET(entry_), GTK_WIDGET(unlock_)}) {
    gtk_widget_show(part);
  }
  gtk_entry_set_text(entry_, "");
  set_gold(reload_, false);
  set_error("");
  // set_busy(false) comes after the entry is emptied, so the unlock button stays insensitive until
  // something is typed.
  set_busy(false);
  gtk_widget_show(root_);
  gtk_widget_grab_focus(GTK_WIDGET(entry_));
}

void StaffUnlockPanel::show_unlocked() {
  gtk_label_set_text(title_, kUnlockedTitle);
  gtk_label_set_text(hint_, kUnlockedHint);
  for (GtkWidget* part : {field_label_, GTK_WIDGET(entry_), GTK_WIDGET(unlock_)}) {
    gtk_widget_hide(part);
  }
  // Only the reload action remains, so it becomes the gold call to action and takes the focus.
  set_gold(reload_, true);
  set_error("");
  gtk_widget_show(root_);
  gtk_widget_grab_focus(GTK_WIDGET(reload_));
}

void StaffUnlockPanel::set_busy(bool busy) {
  busy_ = busy;
  gtk_button_set_label(unlock_, busy ? kBusyLabel : kUnlockLabel);
  update_unlock_button();
}

void StaffUnlockPanel::set_error(const std::string& text) {
  gtk_label_set_text(error_, text.c_str());
  // With empty text the label is hidden, so it takes no space in the sheet.
  gtk_widget_set_visible(GTK_WIDGET(error_), !text.empty());
}

void StaffUnlockPanel::update_unlock_button() {
  // For example, busy false with three characters typed enables the button, while busy true or an
  // empty entry disables it.
  gtk_widget_set_sensitive(GTK_WIDGET(unlock_), !busy_ && gtk_entry_get_text_length(entry_) > 0);
}

}  // namespace kavri
