// zoom_wheel_hook: filled in next.
