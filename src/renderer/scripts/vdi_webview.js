// vdi_webview: filled in next.
