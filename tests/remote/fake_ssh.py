#!/usr/bin/env python3
# Stands in for ssh in the tunnel tests: reads the arguments the desktop passes, records them,
# and forwards the local port to the server port on this machine. Hosts with special names act
# out ssh's failures: "bad-login" is refused, "silent" never opens its forward, "slow" logs in
# for a second first.
import json
import os
import socket
import sys
import threading
import time


def pump(source, sink):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    finally:
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_WR)
            except OSError:
                pass


def forward(client, server_port):
    try:
        upstream = socket.create_connection(("127.0.0.1", server_port))
    except OSError as error:
        print("channel 2: open failed: connect failed: %s" % error.strerror, file=sys.stderr, flush=True)
        client.close()
        return
    back = threading.Thread(target=pump, args=(upstream, client), daemon=True)
    back.start()
    pump(client, upstream)
    back.join()
    client.close()
    upstream.close()


def main():
    args = sys.argv[1:]
    log = os.environ.get("FAKE_SSH_LOG")
    if log:
        with open(log, "a") as out:
            out.write(json.dumps(args, separators=(",", ":")) + "\n")
    if len(args) != 7 or args[:4] != ["-N", "-o", "ExitOnForwardFailure=yes", "-L"] or args[5] != "--":
        print("fake ssh: unexpected arguments", file=sys.stderr)
        return 2
    bind_host, local, target_host, remote = args[4].split(":")
    host = args[6]
    if bind_host != "127.0.0.1" or target_host != "127.0.0.1":
        print("fake ssh: forward must stay on loopback", file=sys.stderr)
        return 2
    if host.endswith("bad-login"):
        print("%s: Permission denied (publickey)." % host, file=sys.stderr)
        return 255
    if host == "silent":
        while True:
            time.sleep(60)
    if host == "slow":
        time.sleep(1)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        listener.bind(("127.0.0.1", int(local)))
    except OSError:
        print("bind [127.0.0.1]:%s: Address already in use" % local, file=sys.stderr)
        print("Could not request local forwarding.", file=sys.stderr)
        return 255
    listener.listen(16)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=forward, args=(client, int(remote)), daemon=True).start()


sys.exit(main())
