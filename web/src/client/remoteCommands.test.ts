import { describe, expect, it } from 'vitest';
import { remoteFailureKind, remoteFailureText, remoteServes, remoteUnavailableReason } from './remoteCommands';

describe('remote failures', () => {
  const cases: Array<[string, string, string]> = [
    ['cannot connect to remote Plovendale server: Connection refused', 'tunnel', 'cannot connect to remote Plovendale server: Connection refused'],
    ['Connection reset by peer', 'server', 'the task server on wsl does not answer: Connection reset by peer'],
    ['Broken pipe', 'server', 'the task server on wsl does not answer: Broken pipe'],
    ['Connection timed out', 'server', 'the task server on wsl does not answer: Connection timed out'],
    ['invalid remote response: EOF while parsing a value at line 1 column 0', 'server', 'the task server on wsl does not answer: invalid remote response: EOF while parsing a value at line 1 column 0'],
    [
      "invalid remote response: [json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal",
      'server',
      'the task server on wsl does not answer: the connection closed without an answer',
    ],
    ['remote server returned HTTP 502', 'server', 'the task server on wsl does not answer: remote server returned HTTP 502'],
    ['failed to fill whole buffer', 'server', 'the task server on wsl does not answer: failed to fill whole buffer'],
    ['todo 5 not found', 'command', 'todo 5 not found'],
    ['command "pty_open" is not supported over a remote connection yet', 'command', 'command "pty_open" is not supported over a remote connection yet'],
    // A server error that merely mentions a reset is the server's own answer.
    ['upload failed: Connection reset by peer', 'command', 'upload failed: Connection reset by peer'],
  ];
  for (const [text, kind, shown] of cases) {
    it(`${kind}: ${text}`, () => {
      expect(remoteFailureKind(text)).toBe(kind);
      expect(remoteFailureText(text, 'wsl')).toBe(shown);
    });
  }
});

describe('remote availability', () => {
  it('knows what the task server and this machine serve', () => {
    const served: Array<[string, boolean]> = [
      ['update_todo_state', true],
      ['app_settings', true],
      ['open_project_folder', true],
      ['start_execution_terminal', false],
      ['generate_todo_title', false],
      ['delete_todos', false],
      ['enable_todo_worktree', false],
      ['run_project_action', false],
    ];
    for (const [command, want] of served) expect(remoteServes(command), command).toBe(want);
  });

  it('gives a reason only in remote mode and only when a command is not served', () => {
    const remote = { sshHost: 'wsl' };
    expect(remoteUnavailableReason(null, 'start_execution_terminal')).toBeNull();
    expect(remoteUnavailableReason(remote, 'update_todo_title', 'app_snapshot')).toBeNull();
    expect(remoteUnavailableReason(remote, 'update_todo_title', 'delete_todos')).toBe(
      'Not available while connected to wsl: the task server does not run this',
    );
  });
});
