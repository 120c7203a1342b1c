"""Basic or Digest authentication (RFC 2617) in front of every page."""

import base64
import hashlib
import re
import secrets

REALM = "camera"


def add_options(parser):
    parser.add_argument("--login", metavar="USER:PASSWORD", help="require these credentials")
    parser.add_argument("--digest", action="store_true", help="challenge with Digest instead of Basic")
    parser.add_argument("--offer-basic", action="store_true",
                        help="with --digest, offer Basic beside it in the same field, and log each Basic answer")


def _md5(*parts):
    return hashlib.md5(":".join(parts).encode("latin-1")).hexdigest()


class _Counts:
    """What a strict camera remembers of the answers to its nonce (RFC 7616 3.4): the highest count, every cnonce."""

    def __init__(self):
        self.highest = 0
        self.client_nonces = set()


def _digest_is_valid(request, login, nonce, counts):
    user, _, password = login.partition(":")
    pairs = re.findall(r'(\w+)\s*=\s*(?:"([^"]*)"|([^\s,]*))', request.headers.get("authorization", ""))
    given = {name: quoted or bare for name, quoted, bare in pairs}
    # The uri must be the request target as it came, query and all.
    if given.get("uri") != request.target or given.get("qop") != "auth":
        return False
    count, client_nonce = given.get("nc", ""), given.get("cnonce", "")
    if not re.fullmatch(r"[0-9a-fA-F]{8}", count) or int(count, 16) <= counts.highest:
        return False
    if not client_nonce or client_nonce in counts.client_nonces:
        return False
    quality = [count, client_nonce, "auth"]
    expected = _md5(_md5(user, REALM, password), nonce, *quality, _md5(request.method, given["uri"]))
    if given.get("username") != user or given.get("response") != expected:
        return False
    counts.highest = int(count, 16)
    counts.client_nonces.add(client_nonce)
    return True


def install(camera):
    login = camera.options.login
    if not login:
        return
    nonce = secrets.token_hex(16)
    counts = _Counts()
    basic = ["Basic", base64.b64encode(login.encode("latin-1")).decode("ascii")]

    def challenge(request):
        if camera.options.digest:
            valid = _digest_is_valid(request, login, nonce, counts)
            offer = f'Digest realm="{REALM}", nonce="{nonce}", qop="auth"'
            if camera.options.offer_basic:
                offer = f'Basic realm="{REALM}", {offer}'
                if request.headers.get("authorization", "").split()[:1] == ["Basic"]:
                    camera.log("BASIC ANSWER")
        else:
            valid = request.headers.get("authorization", "").split() == basic
            offer = f'Basic realm="{REALM}"'
        if not valid and request.headers.get("authorization"):
            # Cameras lock an account after a few of these.
            camera.log("LOGIN REFUSED")
        if not valid:
            request.answer("Log in first\r\n", status=401, headers={"WWW-Authenticate": offer})
        return not valid

    camera.filters.insert(0, challenge)
