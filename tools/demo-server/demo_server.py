#!/usr/bin/env python3
"""Local stand-in for the account server and the release host, for the demo run.

Serves on 127.0.0.1 only:
  POST /api/v1.7.0-beta/player/getinfo                   sign-in and game-session requests
  GET  /api/v1.7.0-beta/player/account                   account check
  POST /api/v1.7.0-beta/player/discord/verification-code a Discord link code
  GET  /account, /community, /verification               the pages the launcher opens
  GET  /launcher-manifest.json                           the release manifest
  GET  /files/<name>                                     the two game files
  GET  /launcher-update.json                             the launcher update manifest (no update)
"""
import argparse
import hashlib
import json
import os
import secrets
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

API = "/api/v1.7.0-beta/player"

ACCOUNTS = {
    "pilot@example.com": {"password": "velmora", "username": "Pilot", "level": 7, "discord": True},
    "recruit@example.com": {"password": "velmora", "username": "Recruit", "level": 1, "discord": False},
    "veteran@example.com": {"password": "velmora", "username": "Veteran", "level": 17, "discord": True},
}

lock = threading.Lock()
tokens = {}        # account token -> e-mail; kept in the state file across restarts
state_file = None


def load_tokens():
    if state_file and os.path.exists(state_file):
        with open(state_file) as f:
            tokens.update(json.load(f))


def save_tokens():
    if state_file:
        with open(state_file + ".part", "w") as f:
            json.dump(tokens, f)
        os.replace(state_file + ".part", state_file)
codes_handed = {}  # e-mail -> (code, when it was handed out)
LINK_AFTER = 8.0   # seconds until a handed-out code counts as used in Discord


class Release:
    def __init__(self, runtime_path, version):
        self.version = version
        client = (
            "Tarq Velmora demo client, version %s.\n" % version
        ).encode() * 2048
        with open(runtime_path, "rb") as f:
            runtime = f.read()
        self.files = {"TarqVelmora.exe": runtime, "TarqVelmora.swf": client}

    def manifest(self, base):
        def artifact(name):
            data = self.files[name]
            return {
                "url": "%s/files/%s" % (base, name),
                "sha256": hashlib.sha256(data).hexdigest(),
                "sizeBytes": len(data),
                "fileName": name,
            }

        return {
            "schemaVersion": 1,
            "channel": "demo",
            "version": self.version,
            "publishedAt": "2026-12-01T12:00:00Z",
            "serverName": "Velmora Demo Realm",
            "releaseNotes": [
                "Demo release served from this machine.",
                "Sign in with one of the demo accounts to install and play.",
            ],
            "client": artifact("TarqVelmora.swf"),
            "runtimes": {"windows": artifact("TarqVelmora.exe")},
        }


def make_handler(release, quiet, launcher_version):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *args):
            if not quiet:
                sys.stderr.write("demo-server: " + (fmt % args) + "\n")

        def send(self, status, body, content_type="application/json"):
            data = body if isinstance(body, bytes) else json.dumps(body).encode()
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(data)

        def base(self):
            return "http://%s" % self.headers.get("Host", "127.0.0.1")

        def body_json(self):
            length = int(self.headers.get("Content-Length") or 0)
            try:
                return json.loads(self.rfile.read(length) or b"{}")
            except ValueError:
                return None

        def bearer_account(self):
            value = self.headers.get("Authorization", "")
            if not value.startswith("Bearer "):
                return None
            with lock:
                return tokens.get(value[len("Bearer "):])

        def do_GET(self):
            path = self.path.split("?", 1)[0]
            if path == API + "/account":
                email = self.bearer_account()
                if not email:
                    return self.send(401, {"error": "Could not authenticate with user token"})
                a = ACCOUNTS[email]
                with lock:
                    handed = codes_handed.get(email)
                    if handed and time.monotonic() - handed[1] >= LINK_AFTER:
                        a["discord"] = True  # the player used the code in Discord
                    verified = a["discord"]
                return self.send(200, {"email": email, "username": a["username"],
                                       "discord_verified": verified, "level": a["level"]})
            if path == "/launcher-manifest.json":
                return self.send(200, release.manifest(self.base()))
            if path.startswith("/files/"):
                data = release.files.get(path[len("/files/"):])
                if data is None:
                    return self.send(404, {"error": "No such file."})
                return self.send(200, data, "application/octet-stream")
            if path == "/launcher-update.json":
                # The running version: no update is offered.
                return self.send(200, {"version": launcher_version, "notes": "", "pub_date": "2026-12-01T12:00:00Z",
                                       "platforms": {}})
            pages = {
                "/account": "Your Tarq Velmora account",
                "/community": "The Tarq Velmora community (demo invite)",
                "/verification": "The Discord verification channel (demo invite)",
            }
            if path in pages:
                page = ("<!doctype html><title>%s</title><h1>%s</h1>" % (pages[path], pages[path])).encode()
                return self.send(200, page, "text/html; charset=utf-8")
            return self.send(404, {"error": "Not found."})

        def do_POST(self):
            path = self.path.split("?", 1)[0]
            body = self.body_json()
            if path == API + "/getinfo":
                if not isinstance(body, dict):
                    return self.send(400, {"error": "The request was not understood."})
                if body.get("sessionType") == "game":
                    with lock:
                        email = tokens.get(body.get("token", ""))
                    if not email:
                        return self.send(401, {"error": "Could not authenticate with user token"})
                    return self.send(200, {"token": "game-" + secrets.token_hex(16), "email": email,
                                           "username": ACCOUNTS[email]["username"]})
                email = str(body.get("email", "")).strip().lower()
                a = ACCOUNTS.get(email)
                if not a or a["password"] != body.get("password"):
                    return self.send(403, {"error": "The e-mail address or password is not correct."})
                token = secrets.token_hex(24)
                with lock:
                    tokens[token] = email
                    save_tokens()
                return self.send(200, {"token": token, "email": email, "username": a["username"]})
            if path == API + "/discord/verification-code":
                email = self.bearer_account()
                if not email:
                    return self.send(401, {"error": "Could not authenticate with user token"})
                a = ACCOUNTS[email]
                with lock:
                    if a["discord"]:
                        return self.send(200, {"verified": True})
                    handed = codes_handed.get(email)
                    if handed is None:
                        code = "".join(secrets.choice("ABCDEFGHJKLMNPQRSTUVWXYZ23456789") for _ in range(8))
                        handed = codes_handed[email] = (code, time.monotonic())
                    code = handed[0]
                return self.send(200, {"verified": False, "code": code, "expiresIn": 300})
            return self.send(404, {"error": "Not found."})

        do_HEAD = do_GET

    return Handler


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--port", type=int, default=18470)
    parser.add_argument("--runtime", required=True, help="the demo game runtime to serve")
    parser.add_argument("--version", default="1.0.0")
    parser.add_argument("--launcher-version", required=True,
                        help="the launcher's own version, which the update manifest names")
    parser.add_argument("--quiet", action="store_true")
    parser.add_argument("--state", help="file that keeps issued account tokens across restarts")
    args = parser.parse_args()
    global state_file
    state_file = args.state
    load_tokens()
    release = Release(args.runtime, args.version)
    server = ThreadingHTTPServer(("127.0.0.1", args.port),
                                 make_handler(release, args.quiet, args.launcher_version))
    print("demo-server listening on http://127.0.0.1:%d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
