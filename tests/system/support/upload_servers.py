"""HTTP and FTP servers that take the archives of cloud-uplink, and a configuration for it."""

import email
import gzip
import http.server
import io
import json
import logging
import ssl
import tarfile
import threading
from pathlib import Path

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer

from support import EXAMPLES, wait_for

PASSWORD = "s3cret"
TOPIC = "tag/meter1/p/out"


def uplink_config(**changes):
    config = json.loads((EXAMPLES / "cloud-uplink.json").read_text())
    config["devices"][0].update(changes)
    return config


def unpack(name, data):
    if name.endswith(".tar.gz"):
        with tarfile.open(fileobj=io.BytesIO(data)) as archive:
            assert archive.getnames() == [name.removesuffix(".tar.gz")]
            return archive.extractfile(archive.getnames()[0]).read().decode()
    return (gzip.decompress(data) if name.endswith(".gz") else data).decode()


class Receiver:
    """`files` holds (name, text) of what was accepted. `refusal`, while set, is the answer to every upload."""

    def __init__(self):
        self.files, self.attempts, self.refusal = [], 0, None

    def wait_attempts(self, more):
        goal = self.attempts + more
        wait_for(lambda: self.attempts >= goal, "upload attempts")

    def wait_text(self, text):
        return wait_for(lambda: next((file for file in self.files if text in file[1]), None), f"{text!r} in an archive")

    def wait_values(self, count, timeout=60):
        """The values in all simple CSV archives, once there are that many."""
        wait_for(lambda: sum(text.count("\n") - 2 for _, text in self.files) >= count, f"{count} rows", timeout)
        return [float(row.split(";")[2]) for _, text in self.files for row in text.splitlines()[2:]]


class HttpReceiver(Receiver):
    def __init__(self, identity=None, host="127.0.0.1"):
        super().__init__()
        self.url = f"http{'s' if identity else ''}://user:{PASSWORD}@{host}:8080/upload"
        self.duids, self.open = [], threading.Event()
        self.open.set()
        receiver = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                body = self.rfile.read(int(self.headers["Content-Length"]))
                refusal = receiver.refusal
                receiver.attempts += 1
                receiver.open.wait()
                if not refusal:
                    receiver.take(f"Content-Type: {self.headers['Content-Type']}\r\n\r\n".encode() + body)
                self.send_response(refusal or 200)
                self.end_headers()

            def log_message(self, *_):
                pass

        server = http.server.HTTPServer(("127.0.0.1", 8080), Handler)
        if identity:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(identity.certificate_file, identity.key_file)
            server.socket = context.wrap_socket(server.socket, server_side=True)
        threading.Thread(target=server.serve_forever, daemon=True).start()

    def take(self, form):
        duid, file = email.message_from_bytes(form).get_payload()
        assert [part.get_param("name", header="Content-Disposition") for part in (duid, file)] == ["duid", "file"]
        self.duids.append(duid.get_payload())
        self.files.append((file.get_filename(), unpack(file.get_filename(), file.get_payload(decode=True))))


class EarlyTlsData(TLS_DTPHandler):
    """curl begins the data connection's handshake before STOR, which pyftpdlib would take for stray data."""

    def readable(self):
        return self._ssl_accepting or self.receive


class FtpReceiver(Receiver):
    """With an identity it speaks implicit TLS. While `stalled`, it takes the data connection and reads nothing."""

    def __init__(self, identity=None):
        super().__init__()
        self.url = f"ftp{'s' if identity else ''}://user:{PASSWORD}@127.0.0.1:2121"
        self.stalled = False
        receiver, home = self, Path("/tmp/ftp")
        home.mkdir()

        class Handler(TLS_FTPHandler if identity else FTPHandler):
            dtp_handler = EarlyTlsData if identity else DTPHandler
            authorizer = DummyAuthorizer()
            authorizer.add_user("user", PASSWORD, str(home), "elw")
            certfile, keyfile = (str(identity.certificate_file), str(identity.key_file)) if identity else (None, None)

            def handle(self):
                if identity:
                    self.secure_connection(self.ssl_context)
                else:
                    super().handle()

            def handle_ssl_established(self):
                FTPHandler.handle(self)

            def ftp_STOR(self, file, mode="w"):
                receiver.attempts += 1
                if receiver.stalled:
                    return self.respond("150 Go ahead.")
                return self.respond(f"{receiver.refusal} No.") if receiver.refusal else super().ftp_STOR(file, mode)

            def on_file_received(self, file):
                receiver.files.append((Path(file).name, unpack(Path(file).name, Path(file).read_bytes())))

        logging.getLogger("pyftpdlib").addHandler(logging.NullHandler())
        threading.Thread(target=FTPServer(("127.0.0.1", 2121), Handler).serve_forever, daemon=True).start()
