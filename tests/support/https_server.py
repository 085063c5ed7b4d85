"""An HTTPS server on 127.0.0.1 for one test run: serves /secure.html (titled "Secure page", or what its
query's "title" says) with the certificate and key in the folder given as its argument, prints its port on
the first line and every request to standard error."""
import html
import http.server
import ssl
import sys
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        title = urllib.parse.parse_qs(url.query).get("title", ["Secure page"])[0]
        body = ("<html><head><title>%s</title></head><body>secure</body></html>" % html.escape(title)).encode()
        if url.path != "/secure.html":
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


folder = sys.argv[1]
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(folder + "/cert.pem", folder + "/key.pem")
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
