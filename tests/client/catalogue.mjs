// What the client checks share: the server's catalogue as they expect it
// (names, titles and hints), the check of the structured results, and the
// runner of their named checks.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

//
// The catalogue: every tool name in
// the order tools/list gives it, each module's tools with the modules in
// registration order (system, file, web). A module that joins adds its
// names in its place.
export const EXPECTED_TOOLS = [
  // system
  'launch_app', 'send_mail', 'create_schedule', 'switch_wallpaper', 'dock_mode_switch',
  'no_disturb', 'system_theme_switch', 'get_system_memory', 'system_font_size',
  'get_installed_apps', 'bluetooth_status', 'get_bluetooth_devices', 'wifi_status',
  'display_mode', 'switch_screen', 'do_system_language_setting', 'performance_mode_switch',
  'open_shutdown_front', 'desktop_organize', 'display_eyes_protection',
  'adjust_display_brightness', 'music_control',
  // file
  'open_file', 'copy_file', 'move_file', 'rename_file', 'create_file',
  'create_folder', 'batch_rename', 'list_dir', 'read_document', 'get_file_metadata',
  // web
  'web_search', 'fetch_web_content', 'download_file',
];

// Each tool's title and hints: [title, readOnlyHint, destructiveHint,
// idempotentHint, openWorldHint], 1 for true.
export const EXPECTED_TRAITS = {
  launch_app: ['启动应用', 0, 0, 0, 0],
  send_mail: ['撰写邮件', 0, 0, 0, 0],
  create_schedule: ['创建日程', 0, 0, 0, 0],
  switch_wallpaper: ['切换壁纸', 0, 0, 0, 0],
  dock_mode_switch: ['切换任务栏模式', 0, 0, 1, 0],
  no_disturb: ['开关勿扰模式', 0, 0, 1, 0],
  system_theme_switch: ['切换系统主题', 0, 0, 1, 0],
  get_system_memory: ['查看硬件信息', 1, 0, 1, 0],
  system_font_size: ['查看或设置字体大小', 0, 0, 1, 0],
  get_installed_apps: ['列出已安装应用', 1, 0, 1, 0],
  bluetooth_status: ['开关蓝牙', 0, 0, 1, 0],
  get_bluetooth_devices: ['打开蓝牙设备页', 0, 0, 1, 0],
  wifi_status: ['开关WiFi', 0, 0, 1, 0],
  display_mode: ['设置多屏显示模式', 0, 0, 1, 0],
  switch_screen: ['切换主屏幕', 0, 0, 0, 0],
  do_system_language_setting: ['打开语言设置', 0, 0, 1, 0],
  performance_mode_switch: ['切换性能模式', 0, 0, 1, 0],
  open_shutdown_front: ['打开关机界面', 0, 0, 1, 0],
  desktop_organize: ['开关桌面自动整理', 0, 1, 1, 0],
  display_eyes_protection: ['开关护眼模式', 0, 0, 1, 0],
  adjust_display_brightness: ['调节屏幕亮度', 0, 0, 0, 0],
  music_control: ['控制音乐播放', 0, 0, 0, 0],
  open_file: ['打开文件', 0, 0, 0, 0],
  copy_file: ['复制文件', 0, 0, 1, 0],
  move_file: ['移动文件', 0, 1, 1, 0],
  rename_file: ['重命名文件', 0, 1, 1, 0],
  create_file: ['新建文件', 0, 0, 1, 0],
  create_folder: ['新建文件夹', 0, 0, 1, 0],
  batch_rename: ['批量重命名', 0, 1, 0, 0],
  list_dir: ['列出文件夹内容', 1, 0, 1, 0],
  read_document: ['读取文档', 1, 0, 1, 0],
  get_file_metadata: ['查看文件信息', 1, 0, 1, 0],
  web_search: ['网络搜索', 1, 0, 1, 1],
  fetch_web_content: ['获取网页内容', 1, 0, 1, 1],
  download_file: ['下载文件', 0, 0, 0, 1],
};
const HINTS = ['readOnlyHint', 'destructiveHint', 'idempotentHint', 'openWorldHint'];

// Checks the listed tools' titles and hints (the title also in the
// annotations, where 2025-03-26 hosts read it).
export function checkTraits(tools) {
  const seen = {};
  for (const tool of tools) {
    assert.equal(tool.annotations?.title, tool.title, `${tool.name}: annotations.title`);
    seen[tool.name] = [tool.title, ...HINTS.map((hint) => Number(tool.annotations?.[hint]))];
  }
  assert.deepEqual(seen, EXPECTED_TRAITS, 'titles and hints');
}

// Calls the three tools whose text is JSON, through `call(name, args)`.
// The client has already checked their structuredContent against the
// listed outputSchema (it throws otherwise); here it must be the text's
// JSON, an array under "result" unless the revision is 2026-07-28.
export async function checkStructured(call, work, stateless) {
  const folder = fs.mkdtempSync(path.join(work, 'structured-'));
  const file = path.join(folder, '结构.txt');
  fs.writeFileSync(file, '甲');
  const cases = [
    ['get_system_memory', {}],
    ['get_installed_apps', {}],
    ['get_file_metadata', { file_list: `${file}\n${path.join(folder, 'missing')}` }],
  ];
  for (const [name, args] of cases) {
    const result = await call(name, args);
    assert.notEqual(result.isError, true, `${name}: ${result.content?.[0]?.text}`);
    const json = JSON.parse(result.content[0].text);
    const expected = stateless || !Array.isArray(json) ? json : { result: json };
    assert.deepEqual(result.structuredContent, expected, `${name} structuredContent`);
  }
}

// The answer bound the checks below set (QELO_MAX_MESSAGE_BYTES): the
// catalogue still fits, a few hundred metadata records do not.
export const SMALL_BOUND = 65536;

// Under SMALL_BOUND: get_file_metadata of 300 paths, whose text alone
// would fit but not beside its structured content, fails as too large
// (isError, which clients take as it is) instead of coming without the
// structured content its schema promises (which clients refuse, -32600).
export async function checkStructuredPastTheBound(call, work) {
  const paths = Array.from({ length: 300 }, (_, i) => path.join(work, `missing-${'x'.repeat(80)}-${i}`));
  const text = (result) => result.content?.[0]?.text ?? '';
  const refused = await call('get_file_metadata', { file_list: paths.join('\n') });
  assert.equal(refused.isError, true, text(refused).slice(0, 200));
  assert.match(text(refused), /^处理文件元数据请求失败: 文件元数据过大: 超过 \d+ 字节，超过单条消息上限 65536 字节$/);
  assert.equal(refused.structuredContent, undefined);
  const fits = await call('get_file_metadata', { file_list: paths.slice(0, 20).join('\n') });
  assert.notEqual(fits.isError, true, text(fits).slice(0, 200));
  assert.equal(JSON.parse(text(fits)).length, 20);
  assert.ok(fits.structuredContent, 'structured content within the bound');
}

// Runs each [name, async function] in turn, printing "ok - name" or the
// failure with the server's stderr when the error carries it; then exits,
// non-zero when any check failed.
export async function runChecks(checks) {
  let failed = 0;
  for (const [name, run] of checks) {
    try {
      await run();
      console.log(`ok - ${name}`);
    } catch (error) {
      failed += 1;
      console.error(`FAILED - ${name}\n${error.stack ?? error}`);
      if (error.serverStderr) console.error(`--- server stderr ---\n${error.serverStderr}`);
    }
  }
  process.exit(failed ? 1 : 0);
}
