// cookie_hook: filled in next.
