"""A stand-in of the forge's releases API on the loopback interface, for scripts/tag-release.sh.
   python3 releases_api.py PORTFILE LOG SCENARIO
Listens on a free port of 127.0.0.1, writes the port to PORTFILE, and appends one JSON line per
request to LOG: method, path, query, the headers the script must send, the body's length and
SHA-256 (and the body itself when it is JSON). It answers as GitHub's API does for the three calls
the script makes: create a release (201 with its id and upload address), upload a file to it (201
with the file's name, size and SHA-256), and update it (200). SCENARIO changes one answer:
normal, exists (the release of the tag exists: 422), upload_fails (the last file: 500) or
wrong_digest (the answer names another SHA-256 for the executable)."""
import hashlib
import json
import os
import sys
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

portfile, logfile, scenario = sys.argv[1:4]


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, status, body):
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def handle_any(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        entry = {
            "method": self.command, "path": url.path, "query": query,
            "authorization": self.headers.get("Authorization"),
            "content_type": self.headers.get("Content-Type"),
            "accept": self.headers.get("Accept"),
            "length": len(body), "sha256": hashlib.sha256(body).hexdigest(),
        }
        if self.headers.get("Content-Type") == "application/json":
            entry["json"] = json.loads(body)
        with open(logfile, "a") as log:
            log.write(json.dumps(entry) + "\n")

        parts = url.path.strip("/").split("/")
        port = self.server.server_address[1]
        if self.command == "POST" and len(parts) == 4 and parts[0] == "repos" and parts[3] == "releases":
            if scenario == "exists":
                return self.answer(422, {"message": "Validation Failed",
                                         "errors": [{"resource": "Release", "code": "already_exists", "field": "tag_name"}]})
            repo = "/".join(parts[1:3])
            return self.answer(201, {"id": 7, "draft": True,
                                     "upload_url": f"http://127.0.0.1:{port}/uploads/repos/{repo}/releases/7/assets{{?name,label}}"})
        if self.command == "POST" and parts[0] == "uploads" and parts[-1] == "assets":
            name = query.get("name", [""])[0]
            if scenario == "upload_fails" and name == "NOTICES.txt":
                return self.answer(500, {"message": "Server Error"})
            digest = hashlib.sha256(body).hexdigest()
            if scenario == "wrong_digest" and name.endswith(".exe"):
                digest = hashlib.sha256(body + b"x").hexdigest()
            return self.answer(201, {"id": 70 + entry["length"] % 10, "name": name, "size": len(body),
                                     "digest": "sha256:" + digest, "state": "uploaded"})
        if self.command == "PATCH" and len(parts) == 5 and parts[3] == "releases" and parts[4] == "7":
            return self.answer(200, {"id": 7, "draft": False})
        return self.answer(404, {"message": "Not Found"})

    do_GET = do_POST = do_PATCH = handle_any


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(portfile + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(portfile + ".tmp", portfile)
server.serve_forever()
