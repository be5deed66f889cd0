// Placeholder page: shows that the host object, the command bridge and the dialogs work.
const host = window.kavriHost;
const show = (id, value) => {
  document.getElementById(id).textContent =
    typeof value === "string" ? value : JSON.stringify(value);
};
const describeFailure = (failure) =>
  typeof failure === "object" && failure !== null ? `${failure.code}: ${failure.message}` : String(failure);

host.appCacheDir().then((dir) => show("cache-dir", dir), (e) => show("cache-dir", describeFailure(e)));
host
  .invoke("load_latest_resumable_session", {})
  .then((snapshot) => show("latest-session", snapshot === null ? "无" : snapshot.orderId))
  .catch((e) => show("latest-session", describeFailure(e)));
host.listen("cache://progress", ({ payload }) => show("events", payload));

document.getElementById("choose-folder").addEventListener("click", async () => {
  const chosen = await host.openDialog({ directory: true, multiple: false, title: "选择文件夹" });
  show("status", chosen ?? "已取消");
});
document.getElementById("choose-save").addEventListener("click", async () => {
  const chosen = await host.saveDialog({
    title: "保存",
    defaultPath: "selection.csv",
    filters: [{ name: "CSV", extensions: ["csv"] }],
  });
  show("status", chosen ?? "已取消");
});
document.getElementById("lock").addEventListener("click", async () => {
  try {
    await host.invoke("enter_customer_lock", {});
    setTimeout(() => host.invoke("leave_customer_lock", {}).catch((e) => show("status", describeFailure(e))), 5000);
  } catch (e) {
    show("status", describeFailure(e));
  }
});
