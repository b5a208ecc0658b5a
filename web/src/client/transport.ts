// How commands reach the desktop: straight through the bridge (local mode), or wrapped into
// `remote_invoke` while this window is connected to a task server.

import { getBridge } from '../bridge';
import { LOCAL_ONLY_COMMANDS, remoteFailureKind, remoteFailureText, RemoteUnanswered, type RemoteFailureKind } from './remoteCommands';

export { LOCAL_ONLY_COMMANDS };

export type CommandArgs = Readonly<Record<string, unknown>>;

export interface CommandTransport {
  invoke(command: string, args?: CommandArgs): Promise<unknown>;
}

// The connection target a remote transport needs.
export interface RemoteTarget {
  baseUrl: string;
  sshHost: string;
  remotePath: string;
}

const bridgeTransport: CommandTransport = {
  invoke: (command, args) => getBridge().invoke(command, args),
};
let pageTransport: CommandTransport = bridgeTransport;

// What answers this page on this machine: the desktop shell, or without one the browser preview's
// own stand-in, which the page installs once at its start (null puts the shell back).
export function setLocalTransport(transport: CommandTransport | null): void {
  pageTransport = transport ?? bridgeTransport;
}

export const localTransport: CommandTransport = {
  invoke: (command, args) => pageTransport.invoke(command, args),
};

let currentTransport: CommandTransport = localTransport;

export function setCommandTransport(transport?: CommandTransport | null): void {
  currentTransport = transport ?? localTransport;
}

export function getCommandTransport(): CommandTransport {
  return currentTransport;
}

// Forwards to whatever transport is current at the moment of the call, so a call that started before
// a switch finishes where it started and later calls take the new one.
export const defaultTransport: CommandTransport = {
  invoke: (command, args) => currentTransport.invoke(command, args),
};

function inputOf(args: CommandArgs | undefined): Record<string, unknown> {
  const input = args?.['input'];
  return typeof input === 'object' && input !== null && !Array.isArray(input) ? { ...(input as object) } : {};
}

// Told of every forwarded call that failed because the server did not answer, not because it refused.
export type RemoteFailureObserver = (kind: Exclude<RemoteFailureKind, 'command'>, text: string) => void;

export function createRemoteTransport(
  target: RemoteTarget,
  base: CommandTransport = localTransport,
  onUnanswered?: RemoteFailureObserver,
): CommandTransport {
  const forward = async (request: Record<string, unknown>) => {
    try {
      return await base.invoke('remote_invoke', { input: request });
    } catch (failure) {
      const text = errorText(failure);
      const kind = remoteFailureKind(text);
      if (kind === 'command') throw failure;
      onUnanswered?.(kind, text);
      throw new RemoteUnanswered(kind, remoteFailureText(text, target.sshHost));
    }
  };
  return {
    invoke(command, args) {
      if (LOCAL_ONLY_COMMANDS.has(command)) {
        if (command === 'open_project_folder') {
          const input = { ...inputOf(args), remoteHost: target.sshHost, remotePath: target.remotePath };
          return base.invoke(command, { ...args, input });
        }
        return base.invoke(command, args);
      }
      const request: Record<string, unknown> = { baseUrl: target.baseUrl, command };
      if (args !== undefined) request['args'] = args;
      return forward(request);
    },
  };
}

// The text a caller shows for a failure.
export function errorText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  return String(failure);
}
