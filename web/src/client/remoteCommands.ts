// What a remote connection can do: the commands the task server serves, the ones that always stay on
// this machine, and how the desktop's remote client words a failure that is not the server's own
// answer. Controls for commands outside both lists are disabled in remote mode.

// Commands that always act on this machine, even in remote mode.
export const LOCAL_ONLY_COMMANDS: ReadonlySet<string> = new Set([
  'open_file_path',
  'open_project_folder',
  'open_todo_artifact',
  'plugin:opener|open_url',
  'remote_invoke',
  'start_remote_tunnel',
  'stop_remote_tunnel',
]);

// The database halves the task server runs; every other forwarded command it refuses.
export const REMOTE_SERVED_COMMANDS: ReadonlySet<string> = new Set([
  'add_manual_time_log',
  'add_todo_dependency',
  'app_settings',
  'app_snapshot',
  'clear_todo_messages',
  'create_project',
  'create_subtask',
  'create_todo',
  'delete_message',
  'delete_time_log',
  'link_project',
  'mark_todo_messages_read',
  'message_todo',
  'record_project_use',
  'record_prompt_copied',
  'regenerate_mcp_token',
  'remove_todo_dependency',
  'reorder_project_link',
  'reorder_todo',
  'set_markdown_editor_mode',
  'set_markdown_toc_hidden',
  'set_markdown_toc_width',
  'set_task_detail_description_width',
  'set_task_details_rail_hidden',
  'set_task_list_width',
  'set_todo_starred',
  'set_todo_tags',
  'start_timer',
  'stop_timer',
  'unlink_project',
  'update_app_settings',
  'update_project_notes',
  'update_project_prompt_settings',
  'update_project_settings',
  'update_project_status',
  'update_time_log_duration',
  'update_todo_artifact',
  'update_todo_context_project',
  'update_todo_deadline',
  'update_todo_description',
  'update_todo_journal',
  'update_todo_priority',
  'update_todo_state',
  'update_todo_title',
  'update_todos_state',
]);

// The cheap read the connection bar sends to learn whether the server still answers.
export const REMOTE_HEALTH_COMMAND = 'app_settings';

export function remoteServes(command: string): boolean {
  return REMOTE_SERVED_COMMANDS.has(command) || LOCAL_ONLY_COMMANDS.has(command);
}

// The tooltip of a control whose commands the task server does not serve; null when they work.
export function remoteUnavailableReason(connection: { sshHost: string } | null, ...commands: string[]): string | null {
  if (!connection || commands.every(remoteServes)) return null;
  return `Not available while connected to ${connection.sshHost}: the task server does not run this`;
}

// How a remote call failed: nothing listens at the tunnel's end ("tunnel"), something there does
// not answer as a task server ("server": a dead server behind a live tunnel, a reset or cut
// connection), or the server answered with its own error ("command").
export type RemoteFailureKind = 'tunnel' | 'server' | 'command';

const TUNNEL_DOWN = 'cannot connect to remote Plovendale server:';
// The desktop's remote client's own texts for an answer that never came whole.
const CLIENT_TEXTS = [
  'invalid remote response',
  'remote server returned HTTP',
  'remote response is too large',
  'remote response line is too long',
  'remote response has too many header lines',
  'failed to fill whole buffer',
  'stream did not contain valid UTF-8',
];
// The system's words for a socket that failed after it connected.
const SOCKET_TEXTS = [
  'Connection reset by peer',
  'Broken pipe',
  'Connection timed out',
  'Connection refused',
  'Connection aborted',
  'Software caused connection abort',
  'Network is unreachable',
  'No route to host',
  'Host is down',
];

export function remoteFailureKind(text: string): RemoteFailureKind {
  if (text.startsWith(TUNNEL_DOWN)) return 'tunnel';
  if (CLIENT_TEXTS.some((prefix) => text.startsWith(prefix))) return 'server';
  if (SOCKET_TEXTS.includes(text.trim())) return 'server';
  return 'command';
}

// The reader's words for an answer that ended before it began: nothing came back at all.
const NOTHING_CAME_BACK = /^invalid remote response: .*unexpected end of input/u;

// A failure as the user reads it: a server that does not answer behind a live tunnel is named as such
// with the reason after it; the server's own errors and a tunnel that is gone keep their words.
export function remoteFailureText(text: string, sshHost: string): string {
  if (remoteFailureKind(text) !== 'server') return text;
  const reason = NOTHING_CAME_BACK.test(text) ? 'the connection closed without an answer' : text;
  return `the task server on ${sshHost} does not answer: ${reason}`;
}

// What the remote transport throws when the server did not answer: the words the user reads, and
// whether the tunnel or the server behind it is gone.
export class RemoteUnanswered extends Error {
  constructor(
    readonly kind: Exclude<RemoteFailureKind, 'command'>,
    message: string,
  ) {
    super(message);
    this.name = 'RemoteUnanswered';
  }
}
