// What the client checks share: the server's catalogue as they expect it,
// and the runner of their named checks.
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
