#!/usr/bin/python3
"""SMTP servers for the mail tests, on 127.0.0.1 with implicit TLS.

  smtpserver.py aiosmtpd PORT CERT KEY USER PASSWORD STOREDIR
      aiosmtpd with AUTH LOGIN; every accepted message is stored as STOREDIR/msgN.eml
      (the bytes received after DATA, dots unstuffed) with its envelope in msgN.json.
  smtpserver.py script MODE PORT CERT KEY LOGFILE
      a scripted server that writes every command line it receives to LOGFILE. MODE:
        split   the whole exchange, with the EHLO replies sent in pieces some time apart
        silent  accepts the connection and never says a word
        drop    greets, then closes the connection on EHLO
        plain   like split but without TLS (CERT and KEY are ignored)
  smtpserver.py parse FILE
      prints the stored message as JSON, read by Python's own mail parser.
"""
import asyncio
import base64
import json
import os
import signal
import ssl
import sys
import threading


def tls_context(cert, key):
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(cert, key)
    return ctx


def run_aiosmtpd(port, cert, key, user, password, store):
    from aiosmtpd.controller import Controller
    from aiosmtpd.smtp import AuthResult

    class Store:
        async def handle_DATA(self, server, session, envelope):
            n = len([f for f in os.listdir(store) if f.endswith(".eml")])
            base = os.path.join(store, "msg%d" % n)
            with open(base + ".json", "w") as f:
                json.dump({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos}, f)
            with open(base + ".tmp", "wb") as f:
                f.write(envelope.original_content)
            os.rename(base + ".tmp", base + ".eml")
            return "250 Message accepted for delivery"

    def authenticator(server, session, envelope, mechanism, auth_data):
        if (mechanism == "LOGIN" and auth_data.login == user.encode()
                and auth_data.password == password.encode()):
            return AuthResult(success=True)
        # handled=False: the server answers 535 itself
        return AuthResult(success=False, handled=False)

    controller = Controller(Store(), hostname="127.0.0.1", port=port,
                            ssl_context=tls_context(cert, key), authenticator=authenticator,
                            auth_required=True, auth_require_tls=False)
    controller.start()
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *a: stop.set())
    signal.signal(signal.SIGINT, lambda *a: stop.set())
    stop.wait()
    controller.stop()


def run_script(mode, port, cert, key, logfile):
    def log(line):
        with open(logfile, "ab") as f:
            f.write(line.rstrip(b"\r\n") + b"\n")

    async def reply(writer, *lines, pause=0.0):
        for line in lines:
            writer.write(line + b"\r\n")
            await writer.drain()
            if pause:
                await asyncio.sleep(pause)

    async def session(reader, writer):
        try:
            if mode == "silent":
                await asyncio.sleep(3600)
                return
            await reply(writer, b"220 scripted ESMTP")
            state = None
            while True:
                line = await reader.readline()
                if not line:
                    break
                if state == "data":
                    if line == b".\r\n":
                        state = None
                        await reply(writer, b"250 OK")
                    continue
                log(line)
                cmd = line.strip().upper()
                if state == "user":
                    state = "pass"
                    await reply(writer, b"334 UGFzc3dvcmQ6")
                elif state == "pass":
                    state = None
                    await reply(writer, b"235 Authentication successful")
                elif cmd.startswith(b"EHLO"):
                    if mode == "drop":
                        break
                    await reply(writer, b"250-scripted", b"250-AUTH LOGIN", b"250 HELP", pause=0.3)
                elif cmd == b"AUTH LOGIN":
                    state = "user"
                    await reply(writer, b"334 VXNlcm5hbWU6")
                elif cmd.startswith(b"MAIL") or cmd.startswith(b"RCPT"):
                    await reply(writer, b"250 OK")
                elif cmd == b"DATA":
                    state = "data"
                    await reply(writer, b"354 End data with <CR><LF>.<CR><LF>")
                elif cmd == b"QUIT":
                    await reply(writer, b"221 Bye")
                    break
                else:
                    await reply(writer, b"500 Unknown command")
        except (ConnectionError, ssl.SSLError, asyncio.IncompleteReadError):
            pass
        finally:
            writer.close()

    async def main():
        ctx = None if mode == "plain" else tls_context(cert, key)
        server = await asyncio.start_server(session, "127.0.0.1", port, ssl=ctx)
        loop = asyncio.get_running_loop()
        stop = loop.create_future()
        loop.add_signal_handler(signal.SIGTERM, stop.set_result, None)
        loop.add_signal_handler(signal.SIGINT, stop.set_result, None)
        async with server:
            await stop

    open(logfile, "wb").close()
    asyncio.run(main())


def parse(path):
    import email
    import email.policy
    with open(path, "rb") as f:
        msg = email.message_from_binary_file(f, policy=email.policy.default)
    out = {"to": str(msg["To"]), "from": str(msg["From"]), "subject": str(msg["Subject"]),
           "content_type": msg.get_content_type(), "parts": [],
           "defects": [type(d).__name__ for d in msg.defects]}
    for part in msg.iter_parts():
        out["parts"].append({
            "content_type": part.get_content_type(),
            "charset": part.get_content_charset(),
            "filename": part.get_filename(),
            "data": base64.b64encode(part.get_payload(decode=True)).decode(),
            "defects": [type(d).__name__ for d in part.defects],
        })
    print(json.dumps(out))


if __name__ == "__main__":
    a = sys.argv[1:]
    if a[0] == "aiosmtpd":
        run_aiosmtpd(int(a[1]), a[2], a[3], a[4], a[5], a[6])
    elif a[0] == "script":
        run_script(a[1], int(a[2]), a[3], a[4], a[5])
    elif a[0] == "parse":
        parse(a[1])
    else:
        sys.exit(__doc__)
