// clipboard_hook: filled in next.
