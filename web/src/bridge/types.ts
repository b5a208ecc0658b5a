// The page's only door to the desktop process. Everything else in the UI talks to this interface, so
// the desktop shell and the browser preview differ here and nowhere else.

export type Unlisten = () => void;

// A command argument is one JSON object, or raw bytes with headers (used by terminal input).
export type InvokeArgs = Readonly<Record<string, unknown>>;

export interface RawBody {
  readonly kind: 'raw';
  readonly body: Uint8Array;
  readonly headers: Readonly<Record<string, string>>;
}

export function rawBody(body: Uint8Array | string, headers: Readonly<Record<string, string>>): RawBody {
  const bytes = typeof body === 'string' ? new TextEncoder().encode(body) : body;
  return { kind: 'raw', body: bytes, headers };
}

export function isRawBody(value: unknown): value is RawBody {
  return (
    typeof value === 'object' &&
    value !== null &&
    (value as { kind?: unknown }).kind === 'raw' &&
    (value as { body?: unknown }).body instanceof Uint8Array
  );
}

export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
}

export interface WindowOptions {
  url: string;
  title?: string;
  width?: number;
  height?: number;
  minWidth?: number;
  minHeight?: number;
  center?: boolean;
  focus?: boolean;
  decorations?: boolean;
  transparent?: boolean;
  shadow?: boolean;
  backgroundColor?: string;
}

export type MenuEntry =
  | { kind: 'item'; id: string; text: string; enabled?: boolean; action: () => void }
  | { kind: 'separator' }
  | { kind: 'submenu'; text: string; enabled?: boolean; items: MenuEntry[] };

export interface LogicalPosition {
  x: number;
  y: number;
}

export type FileDropType = 'enter' | 'over' | 'drop' | 'leave';

export interface FileDropEvent {
  type: FileDropType;
  // Absolute paths of the dropped files; empty for every type but "drop".
  paths: string[];
  position: LogicalPosition | null;
}

export interface WindowControls {
  create(label: string, options: WindowOptions): Promise<void>;
  labels(): Promise<string[]>;
  focus(label: string): Promise<void>;
  close(label: string): Promise<void>;
  minimize(label: string): Promise<void>;
  toggleMaximize(label: string): Promise<void>;
  isMaximized(label: string): Promise<boolean>;
  title(label: string): Promise<string>;
  startDragging(): Promise<void>;
}

// How the desktop frames this page's window, as the shell reports it.
export interface WindowChrome {
  // The desktop's title-bar layout in GTK's form: buttons before the colon go at the start,
  // after it at the end ("menu:minimize,maximize,close").
  decorationLayout: string;
  // See-through with rounded corners, because the screen is composited; otherwise opaque, square.
  transparent: boolean;
  // No system title bar: the page draws the window's controls.
  frameless: boolean;
}

export interface Bridge {
  // The desktop shell flagged this page as running inside it.
  readonly isDesktopShell: boolean;
  // The shell's invoke bridge is reachable (true inside the shell).
  readonly hasInvokeBridge: boolean;
  readonly windowLabel: string;
  invoke(command: string, args?: InvokeArgs | RawBody): Promise<unknown>;
  listen<T = unknown>(event: string, handler: (event: ShellEvent<T>) => void): Promise<Unlisten>;
  readonly windows: WindowControls;
  // Native menus exist only inside the shell; callers show in-page menus otherwise.
  readonly supportsNativeMenus: boolean;
  popupMenu(entries: MenuEntry[], position: LogicalPosition): Promise<void>;
  // The application menu (the desktop's own model, with its shortcuts) at a point of the page;
  // resolves once it closed. `keyboard` selects its first item.
  popupAppMenu(position: LogicalPosition, options?: { keyboard?: boolean }): Promise<void>;
  // This window's chrome inside the shell; null outside it.
  readonly windowChrome: WindowChrome | null;
  onWindowChrome(handler: (chrome: WindowChrome) => void): Promise<Unlisten>;
  assetUrl(absolutePath: string): string;
  // Opens a URL outside the page: a new browser tab in the preview, the system's browser in the shell.
  openBrowserTab(url: string): Promise<void>;
  onFileDrop(handler: (event: FileDropEvent) => void): Promise<Unlisten>;
}
