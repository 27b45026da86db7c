#!/usr/bin/env python3
"""A controller at the far end of a raw TCP port that answers one command
line badly, for the tests and the bench of the program's line:

  hostile_peer.py MODE [RATE]   prints its port, takes one connection, reads
                                the first command line, then:
  endless   ACK, DC2 "%" and bytes without a line end, RATE bytes a second
            (default 1.8 MB/s), until the program closes
  flood     printable bytes, no ACK among them, RATE bytes a second (default
            4 MB/s), from the moment the connection is taken: the program
            meets the flood in its menus and in every wait for ACK
  close-before-ack, close-after-ack, close-after-line, close-after-dc1
            the listing's first line sent as far as the moment named, then
            the connection and the listener closed (nothing to reopen)
It prints "sent N" once a second to standard output.
"""
import socket
import sys
import time

ACK, DC1, DC2, DC4 = b"\x06", b"\x11", b"\x12", b"\x14"


def paced(c, make, rate):
    t0, sent, said = time.monotonic(), 0, time.monotonic()
    chunk = 16384
    try:
        while True:
            c.sendall(make(chunk))
            sent += chunk
            ahead = sent / rate - (time.monotonic() - t0)
            if ahead > 0:
                time.sleep(ahead)
            if time.monotonic() - said >= 1:
                print("sent", sent, flush=True)
                said = time.monotonic()
    except OSError:
        print("closed after", sent, flush=True)


def main():
    mode = sys.argv[1]
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    s.listen(1)
    print(s.getsockname()[1], flush=True)
    c, _ = s.accept()
    if mode == "flood":
        text = bytes(range(32, 127)) * 200
        paced(c, lambda n: text[:n], float(sys.argv[2]) if len(sys.argv) > 2 else 4e6)
        return
    got = b""
    while b"\r\n" not in got:
        d = c.recv(100)
        if not d:
            return
        got += d
    print("command", got.split(b"\r\n")[0].decode("latin-1"), flush=True)
    if mode == "endless":
        c.sendall(ACK + DC2 + b"%")
        paced(c, lambda n: b"A" * n, float(sys.argv[2]) if len(sys.argv) > 2 else 1.8e6)
        return
    moments = ["close-before-ack", "close-after-ack", "close-after-line", "close-after-dc1"]
    upto = moments.index(mode)
    if upto >= 1:
        c.sendall(ACK)
    if upto >= 2:
        c.sendall(DC2 + b"%KONTUR 10\r\n" + DC4 + b"0123456789")
    if upto >= 3:
        while DC1 not in got:
            d = c.recv(10)
            if not d:
                break
            got += d
    time.sleep(0.2)
    c.close()
    s.close()
    print("closed", flush=True)
    time.sleep(60)


main()
