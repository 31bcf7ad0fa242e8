#!/usr/bin/env python3
"""The test internet's web server (scripts/netns-internet.sh): check-IP and
geolocation answers built from the caller's address, as the public services
give them.

  /checkip/   the classic page: "Current IP Address: A.B.C.D" inside HTML
  /plain      the bare address and a line end
  /json/ADDR  a geolocation object with "isp" and "as" for ADDR
  /portal     a captive portal's page: text with full stops, no address
  /slow       accepts the request and never answers
"""
import http.server
import json
import sys
import time


class Handler(http.server.BaseHTTPRequestHandler):
    def answer(self, body, kind="text/plain; charset=utf-8"):
        data = body.encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        client = self.client_address[0]
        if self.path == "/checkip/":
            self.answer("<html><head><title>Current IP Check</title></head>"
                        f"<body>Current IP Address: {client}</body></html>\r\n", "text/html")
        elif self.path == "/plain":
            self.answer(f"{client}\n")
        elif self.path.startswith("/json/"):
            query = self.path[len("/json/"):]
            self.answer(json.dumps({"status": "success", "country": "Brasil", "city": "São Paulo",
                                    "isp": "Velnora Rede de Testes", "org": "Velnora",
                                    "as": "AS64500 Velnora Test Network", "query": query},
                                   ensure_ascii=False, separators=(",", ":")), "application/json")
        elif self.path == "/portal":
            self.answer("<html><body>Bem-vindo ao Wi-Fi. Aceite os termos em portal.example.</body></html>",
                        "text/html")
        elif self.path == "/slow":
            time.sleep(3600)
        else:
            self.send_error(404)


if __name__ == "__main__":
    address = sys.argv[1] if len(sys.argv) > 1 else "127.0.0.1"
    port = int(sys.argv[2]) if len(sys.argv) > 2 else 80
    server = http.server.ThreadingHTTPServer((address, port), Handler)
    server.daemon_threads = True
    server.serve_forever()
