"""The update server of the updater tests: Debian's pyftpdlib on loopback with one account.

usage: ftp_server.py PORT USER PASSWORD FOLDER [BYTES_PER_SECOND]

With BYTES_PER_SECOND the data connections are throttled, so a test can cut a transfer midway.
"""
import ctypes
import logging
import signal
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def main():
    # Ends with the test that started it, even when the test crashes before it can stop the server.
    ctypes.CDLL("libc.so.6").prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    port, user, password, folder = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    logging.basicConfig(level=logging.WARNING)
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, folder, perm="elr")
    handler = FTPHandler
    handler.authorizer = authorizer
    # A refused login answers at once instead of after pyftpdlib's default pause of 3 s.
    handler.auth_failed_timeout = 0.1
    if len(sys.argv) > 5:
        dtp = ThrottledDTPHandler
        # Downloads are the server writing: write_limit is what slows them.
        dtp.read_limit = dtp.write_limit = int(sys.argv[5])
        handler.dtp_handler = dtp
    server = FTPServer(("127.0.0.1", port), handler)
    server.serve_forever()


if __name__ == "__main__":
    main()
