# A stand-in for the node's RPC server, for the command-line client's tests:
# it answers every POST with the reply its mode names and writes the request
# it got (headers, then the body) to a file.
#   python3 fake_rpc_server.py PORT MODE REQUEST_FILE
import http.server
import socketserver
import sys

port, mode, request_file = int(sys.argv[1]), sys.argv[2], sys.argv[3]

REPLIES = {
    "null": (200, '{"result":null,"error":null,"id":1}\n'),
    "string": (200, '{"result":"hello there","error":null,"id":1}\n'),
    "number": (200, '{"result":5,"error":null,"id":1}\n'),
    "object": (200, '{"result":{"a":1,"b":[true,"x"]},"error":null,"id":1}\n'),
    "notfound": (404, '{"result":null,"error":{"code":-32601,"message":"Method not found"},"id":1}\n'),
    "code256": (500, '{"result":null,"error":{"code":-256,"message":"odd"},"id":1}\n'),
    "code1": (500, '{"result":null,"error":{"code":-1,"message":"bad"},"id":1}\n'),
    "unauthorized": (401, "<html>no</html>"),
    "forbidden": (403, ""),
    "notjson": (200, "this is not json"),
    "emptyobject": (200, "{}"),
    "array": (200, "[1]"),
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with open(request_file, "w") as f:
            f.write(str(self.headers) + body.decode())
        if mode == "silent":
            self.close_connection = True
            return
        if mode == "toolong":
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: 33554433\r\n\r\n{}")
            self.close_connection = True
            return
        status, text = REPLIES[mode]
        data = text.encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)
        self.close_connection = True


class Server(socketserver.TCPServer):
    allow_reuse_address = True


with Server(("127.0.0.1", port), Handler) as server:
    print("listening", flush=True)
    server.serve_forever()
