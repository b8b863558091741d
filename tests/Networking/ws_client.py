# A WebSocket client written with the standard library only, for the kind-6
# server tests: python3 ws_client.py PORT MODE
#   MODE "exchange": upgrade with the RFC 6455 sample key, send one framed
#     packet in one masked frame and one in three fragments, print the reply.
#   MODE "unmasked": upgrade, then send an unmasked frame (which a server must refuse).
import base64, hashlib, os, socket, struct, sys

port, mode = int(sys.argv[1]), sys.argv[2]
key = "dGhlIHNhbXBsZSBub25jZQ=="
s = socket.create_connection(("127.0.0.1", port), timeout=20)
s.sendall(("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: " + key + "\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
reply = b""
while b"\r\n\r\n" not in reply:
    chunk = s.recv(4096)
    if not chunk:
        break
    reply += chunk
head = reply.split(b"\r\n\r\n")[0].decode()
print(head.splitlines()[0])
for line in head.splitlines():
    if line.startswith("Sec-WebSocket-Accept: "):
        print("accept", line.split(": ", 1)[1])
expected = base64.b64encode(hashlib.sha1((key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode()).digest()).decode()
print("expected", expected)

def frame(opcode, payload, fin=True, mask=True):
    first = (0x80 if fin else 0) | opcode
    n = len(payload)
    if n < 126:
        header = struct.pack("!BB", first, (0x80 if mask else 0) | n)
    elif n < 65536:
        header = struct.pack("!BBH", first, (0x80 if mask else 0) | 126, n)
    else:
        header = struct.pack("!BBQ", first, (0x80 if mask else 0) | 127, n)
    if not mask:
        return header + payload
    k = os.urandom(4)
    return header + k + bytes(b ^ k[i % 4] for i, b in enumerate(payload))

def packet(text):
    data = text.encode()
    return struct.pack("<III", 0xDEADC0DE, 12, len(data)) + data

if mode == "unmasked":
    s.sendall(frame(2, packet("not masked"), mask=False))
    try:
        print("closed" if s.recv(100) == b"" else "open")
    except socket.timeout:
        print("open")
    sys.exit(0)

s.sendall(frame(2, packet("hello from python")))
whole = packet("in three pieces")
s.sendall(frame(2, whole[:5], fin=False) + frame(0, whole[5:9], fin=False) + frame(0, whole[9:]))

def read_exactly(n):
    out = b""
    while len(out) < n:
        chunk = s.recv(n - len(out))
        if not chunk:
            raise SystemExit("closed early")
        out += chunk
    return out

first, second = read_exactly(2)
n = second & 0x7F
if n == 126:
    n = struct.unpack("!H", read_exactly(2))[0]
elif n == 127:
    n = struct.unpack("!Q", read_exactly(8))[0]
payload = read_exactly(n)
magic, size, length = struct.unpack("<III", payload[:12])
print("reply opcode %d masked %d magic %x text %s" % (first & 0x0F, second >> 7, magic, payload[12:12 + length].decode()))
s.close()
