// Writing text to the clipboard: the web view's clipboard when it has one, else a hidden read-only
// text area and the document's copy command.

function copyThroughTextArea(text: string): void {
  const area = document.createElement('textarea');
  area.value = text;
  area.readOnly = true;
  area.style.position = 'fixed';
  area.style.opacity = '0';
  document.body.append(area);
  area.select();
  document.execCommand('copy');
  area.remove();
}

export function copyText(text: string): Promise<void> {
  if (navigator.clipboard?.writeText) return navigator.clipboard.writeText(text).catch(() => copyThroughTextArea(text));
  copyThroughTextArea(text);
  return Promise.resolve();
}
