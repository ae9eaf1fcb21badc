#!/usr/bin/env python3
"""Carries out a guest job's requests to change an emulated device while the
guest runs, through QEMU's QMP socket.

    qmp_requests.py SOCKET FOLDER

The guest writes FOLDER/NAME.request (renamed into place whole) holding one
line "qom-set PATH PROPERTY VALUE" (VALUE an integer, 0x... allowed); this
answers FOLDER/NAME.reply with "ok" or "error: ..." once QEMU has done it,
and removes the request. Only qom-set is carried out. Runs until killed."""

import json
import os
import socket
import sys
import time


def connect(path):
    for _ in range(300):
        try:
            s = socket.socket(socket.AF_UNIX)
            s.connect(path)
            return s
        except OSError:
            time.sleep(0.1)
    sys.exit(f"qmp_requests.py: no QMP socket at {path}")


class Qmp:
    def __init__(self, path):
        self.file = connect(path).makefile("rw")
        self.receive()  # the greeting
        self.execute("qmp_capabilities", {})

    def receive(self):
        while True:
            message = json.loads(self.file.readline())
            if "event" not in message:
                return message

    def execute(self, command, arguments):
        self.file.write(json.dumps({"execute": command, "arguments": arguments}) + "\n")
        self.file.flush()
        return self.receive()


def answer(qmp, text):
    words = text.split()
    if len(words) != 4 or words[0] != "qom-set":
        return "error: only 'qom-set PATH PROPERTY VALUE' is carried out"
    try:
        value = int(words[3], 0)
    except ValueError:
        return f"error: {words[3]} is not an integer"
    reply = qmp.execute("qom-set", {"path": words[1], "property": words[2], "value": value})
    return "ok" if "return" in reply else "error: " + json.dumps(reply.get("error"))


def main():
    sock, folder = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    os.chmod(folder, 0o1777)
    qmp = Qmp(sock)
    while True:
        for name in sorted(os.listdir(folder)):
            if not name.endswith(".request"):
                continue
            request = os.path.join(folder, name)
            with open(request) as f:
                text = f.read()
            result = answer(qmp, text)
            reply = request[: -len(".request")] + ".reply"
            with open(reply + ".tmp", "w") as f:
                f.write(result + "\n")
            os.rename(reply + ".tmp", reply)
            os.remove(request)
        time.sleep(0.1)


if __name__ == "__main__":
    main()
