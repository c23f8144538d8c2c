"""Certificates made for one test, and TLS for the simulated peers.

    ca = Authority("ca")                      # /etc/dividor/ca.pem
    gateway = ca.issue("gateway")             # gateway.pem and gateway.key beside it
    stream = tls.connect(2404, ca.issue("scada"), trust=ca)
"""

import datetime
import select
import socket
import ssl
import threading
from pathlib import Path

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, rsa

from support import DEADLINE
from support.wire import Stream, TcpStream

FOLDER = Path("/etc/dividor")


class Identity:
    """A key and its certificate, self-signed unless it has an issuer. The certificate file holds the whole chain."""

    is_authority = False

    def __init__(self, name, issuer=None, algorithm="ec", expired=False, folder=FOLDER):
        self.key = ec.generate_private_key(ec.SECP256R1()) if algorithm == "ec" else rsa.generate_private_key(65537, 2048)
        self.subject = x509.Name([x509.NameAttribute(x509.NameOID.COMMON_NAME, name)])
        self.issuer, self.folder, signer = issuer, folder, issuer or self
        now, day = datetime.datetime.utcnow(), datetime.timedelta(days=1)
        certificate = (
            x509.CertificateBuilder(signer.subject, self.subject, self.key.public_key(), x509.random_serial_number(),
                                    now - 2 * day, now - day if expired else now + day)
            .add_extension(x509.BasicConstraints(self.is_authority, None), critical=True)
            .sign(signer.key, hashes.SHA256()))
        pem = serialization.Encoding.PEM
        self.chain = certificate.public_bytes(pem) + (issuer.chain if issuer and issuer.issuer else b"")

        folder.mkdir(parents=True, exist_ok=True)
        self.certificate_file, self.key_file = folder / f"{name}.pem", folder / f"{name}.key"
        self.certificate_file.write_bytes(self.chain)
        self.key_file.write_bytes(
            self.key.private_bytes(pem, serialization.PrivateFormat.PKCS8, serialization.NoEncryption()))


class Authority(Identity):
    """A root CA, or an intermediate one when it has an issuer."""

    is_authority = True

    def issue(self, name, **options):
        return Identity(name, self, folder=self.folder, **options)


def context(identity, trust, server=False, version=None):
    """Presents `identity` (None: no certificate) and requires a peer that `trust` has signed."""
    result = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER if server else ssl.PROTOCOL_TLS_CLIENT)
    result.check_hostname = False
    result.verify_mode = ssl.CERT_REQUIRED
    result.load_verify_locations(trust.certificate_file)
    if identity:
        result.load_cert_chain(identity.certificate_file, identity.key_file)
    if version:
        result.minimum_version = result.maximum_version = version
    return result


class TlsStream(Stream):
    """A TcpStream after its handshake. A thread does the TLS, so this end is a plain descriptor like any Stream's.

    Under TLS 1.3 a client's handshake succeeds before the server has judged it; the refusal shows as EOFError.
    """

    def __init__(self, tcp, ssl_context, server=False):
        tcp.socket.settimeout(DEADLINE)
        secure = ssl_context.wrap_socket(tcp.socket, server_side=server)
        self.version = secure.version()
        self.socket, inner = socket.socketpair()
        super().__init__(self.socket.fileno())
        threading.Thread(target=self._carry, args=(secure, inner), daemon=True).start()

    @staticmethod
    def _carry(secure, inner):
        with secure, inner:
            try:
                while True:
                    source = secure if secure.pending() else select.select([secure, inner], [], [])[0][0]
                    source.setblocking(False)
                    try:
                        data = source.recv(65536)
                    except ssl.SSLWantReadError:
                        continue
                    finally:
                        source.setblocking(True)
                    if not data:
                        return
                    (inner if source is secure else secure).sendall(data)
            except OSError:
                pass

    close = TcpStream.close


def connect(port, identity, trust, source="127.0.0.1", version=None):
    """Raises OSError when the handshake fails."""
    return TlsStream(TcpStream.connect(port, source), context(identity, trust, version=version))


def accept(listener, identity, trust, version=None):
    """The next client of a TcpListener. Raises OSError when the handshake fails."""
    return TlsStream(listener.accept(), context(identity, trust, server=True, version=version), server=True)
