// Every text of the setup screen, in one place.

export const SETUP_TEXT = {
  eyebrow: "卡维摄影 · 店内专用",
  orders: "订单记录",
  title: "卡维店内选片系统",
  orderNumber: "订单编号",
  orderNumberPlaceholder: "例如 KV-2026-0418",
  packageCount: "套餐张数",
  packageCountPlaceholder: "可选，套餐包含的精修张数",
  packageCountInvalid: "请填写正整数，或留空",
  erpPackageCount: (count: number) => `ERP 套餐为 ${count} 张`,
  useErpPackageCount: "改用 ERP 套餐",
  erpToggle: "连接 ERP 自动回传",
  erpHint: "未配置时仍可纯本地选片和导出",
  erpUrl: "ERP 服务地址",
  erpUrlPlaceholder: "https://erp.example.com",
  deviceToken: "设备令牌",
  deviceTokenPlaceholder: "由 ERP 管理员生成",
  savedToken: (lastFour: string) => `使用已保存的设备令牌 ···· ${lastFour}`,
  replaceToken: "更换令牌",
  keepSavedToken: "仍用已保存的令牌",
  password: "管理员密码",
  passwordPlaceholder: "至少 6 位，仅工作人员知道",
  chooseFolder: "选择照片文件夹",
  noFolder: "支持店内电脑或 NAS",
  submit: "生成高速预览",
  submitting: "正在准备…",
  progress: "高速预览生成进度",
  progressCount: (done: number, total: number) => `已完成 ${done} / ${total}`,
  startEarly: "先开始浏览（其余照片在后台继续准备）",
  timeLeft: (left: string) => `约剩 ${left}`,
  cacheDisk: (used: string, free: string) => `预览缓存 ${used} · 可用 ${free}`,
  diskFull: (needed: string, free: string) =>
    `磁盘空间不足：生成预览约需 ${needed}，预览缓存所在磁盘仅剩 ${free}。请清理磁盘后重试`,
  cacheTooLarge: "照片数量或尺寸超出预览缓存的上限，请将订单分批选片",

  waiting: "等待选择订单照片",
  folderChosen: "文件夹已选择，可以生成高速预览",
  protecting: "正在保护管理员入口…",
  storingToken: "正在保存 ERP 设备凭据…",
  keyringPrompt: "请在系统钥匙串对话框中完成解锁",
  askingErpPackage: "正在向 ERP 查询订单套餐…",
  choosePackage: "套餐张数与 ERP 不同：请确认套餐张数后再生成高速预览",
  scanning: "正在读取 JPG 编号…",
  preparing: (count: number) => `正在准备 ${count} 张高速预览…`,
  verified: "缓存校验完成",
  notEntered: "尚未进入客户模式",
  resuming: "正在恢复高速预览…",
  canStartNew: "可以新建选片任务",
  noPhotos: "该文件夹中没有 JPG 或 JPEG 照片",
  verifyFailed: "高速预览校验失败，请重新准备",
  prepareFailed: "准备选片失败",
  /** A failure whose backend names its own cause in words, behind the plain text. */
  failedWith: (fallback: string, detail: string) => `${fallback}：${detail}`,
  photoChanged: (relativePath: string) => `照片在准备过程中被修改: ${relativePath}`,
  resumeIncomplete: "上次预览缓存不完整，请重新选择原片文件夹",
  resumeFailed: "恢复上次选片失败",
  damagedPhoto: (path: string) => `无法读取照片: ${path}`,
  excludeAndContinue: "排除此照片后继续",
  excluded: (paths: readonly string[]) =>
    `已排除 ${paths.length} 张无法读取的照片：${paths.join("、")}`,
  regenerating: (count: number) => `正在重新生成 ${count} 张高速预览…`,
  regenerateFailed: "重新生成预览失败",
  folderChanged: "原片文件夹中的照片已变化，无法重新生成预览",
  folderGone: (path: string) => `原片文件夹已不存在：${path}`,
  folderUnknown: "未记录原片文件夹，无法重新生成预览",

  resumeCard: "上次未完成选片",
  resume: "继续上次选片",
  resumeSummary: (orderId: string, total: number, hidden: number) =>
    `${orderId} · ${total} 张 · 已跳过 ${hidden} 张`,
  lastActivity: (when: string) => `最后操作 ${when}`,
  regenerate: "重新生成预览",
  abandon: "放弃此单",
  confirmAbandon: "确认放弃此单",
  abandonPassword: "输入管理员密码以放弃此单",
  keep: "保留",
  abandonWarning: "放弃后不再提示继续此单；已记录的选片仍保留在本机，连接了 ERP 的订单会继续回传。",
  abandoned: (orderId: string) => `已放弃订单 ${orderId}`,
  abandonFailed: "放弃此单失败，请重试",
} as const;

const pad = (value: number) => String(value).padStart(2, "0");

/** A stored instant in the shop's local time, "YYYY-MM-DD HH:MM"; other texts as they are. */
export function formatActivityTime(instant: string): string {
  const time = new Date(instant);
  if (Number.isNaN(time.getTime())) return instant;
  return (
    `${time.getFullYear()}-${pad(time.getMonth() + 1)}-${pad(time.getDate())} ` +
    `${pad(time.getHours())}:${pad(time.getMinutes())}`
  );
}

/** A duration for the time left: "1 分 10 秒", "45 秒", "1 小时 5 分". */
export function formatDuration(seconds: number): string {
  const whole = Math.max(1, Math.round(seconds));
  const hours = Math.floor(whole / 3600);
  const minutes = Math.floor((whole % 3600) / 60);
  if (hours > 0) return `${hours} 小时 ${minutes} 分`;
  const rest = whole % 60;
  return minutes > 0 ? `${minutes} 分 ${rest} 秒` : `${rest} 秒`;
}

/** A size as staff read a disk's: "3.4 GB", "212 GB", "512 MB" (decimal units, as disks are sold). */
export function formatBytes(bytes: number): string {
  const units = ["B", "KB", "MB", "GB", "TB"];
  let value = bytes;
  let unit = 0;
  while (value >= 1000 && unit < units.length - 1) {
    value /= 1000;
    unit += 1;
  }
  const shown = unit === 0 || value >= 10 ? Math.round(value).toString() : value.toFixed(1);
  return `${shown} ${units[unit]}`;
}
