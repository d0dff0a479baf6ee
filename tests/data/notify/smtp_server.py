"""A local SMTP server for the e-mail tests: STARTTLS with the test certificate, one
accepted login, every message kept as a file in the folder given. Prints its port."""
import asyncio
import logging
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult

out_dir, user, password = sys.argv[1], sys.argv[2].encode(), sys.argv[3].encode()
# A refused handshake is what some tests want; its traceback is not news.
logging.getLogger("mail.log").setLevel(logging.CRITICAL)
here = os.path.dirname(os.path.abspath(__file__))


class Keep:
    def __init__(self):
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        path = os.path.join(out_dir, "message%d.eml" % self.count)
        with open(path + ".part", "wb") as f:
            f.write(b"X-Envelope-From: " + envelope.mail_from.encode() + b"\r\n")
            for rcpt in envelope.rcpt_tos:
                f.write(b"X-Envelope-To: " + rcpt.encode() + b"\r\n")
            f.write(envelope.original_content)
        os.rename(path + ".part", path)
        return "250 OK"


def check(server, session, envelope, mechanism, auth_data):
    ok = auth_data.login == user and auth_data.password == password
    return AuthResult(success=ok, handled=False)


async def main():
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(os.path.join(here, "cert.pem"), os.path.join(here, "key.pem"))
    handler = Keep()
    loop = asyncio.get_running_loop()
    srv = await loop.create_server(
        lambda: SMTP(handler, tls_context=ctx, require_starttls=True, authenticator=check,
                     auth_require_tls=True, hostname="localhost"),
        "127.0.0.1", 0)
    print("PORT %d" % srv.sockets[0].getsockname()[1], flush=True)
    await srv.serve_forever()


asyncio.run(main())
