// The icons a project action may name; without a known one its runtime decides. Shared by the top
// bar's actions menu and the actions dialog.

import { ClipboardCopy, FileCode2, Folder, Play, RefreshCw, RotateCcw, Terminal, Wrench, Zap, type LucideIcon } from 'lucide-react';
import type { ProjectActionSummary } from '../client/records';

const ACTION_ICONS: Record<string, LucideIcon> = {
  ClipboardCopy,
  FileCode2,
  Folder,
  Play,
  RefreshCw,
  Reinstall: RefreshCw,
  RotateCcw,
  Terminal,
  Wrench,
  Zap,
};

export function actionIcon(action: Pick<ProjectActionSummary, 'icon' | 'runtime'>): LucideIcon {
  const known = action.icon ? ACTION_ICONS[action.icon] : undefined;
  if (known) return known;
  if (action.runtime === 'native') return Folder;
  if (action.runtime === 'python') return FileCode2;
  return Terminal;
}
