// The style sheet picks its palette from `data-theme`; without it the system preference decides.
export function applyTheme(theme: string): void {
  const root = document.documentElement;
  if (theme === "system") root.removeAttribute("data-theme");
  else root.setAttribute("data-theme", theme);
}
