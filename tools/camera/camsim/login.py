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


def _digest_is_valid(request, login, nonce):
    user, _, password = login.partition(":")
    pairs = re.findall(r'(\w+)\s*=\s*(?:"([^"]*)"|([^\s,]*))', request.headers.get("authorization", ""))
    given = {name: quoted or bare for name, quoted, bare in pairs}
    quality = [given.get(name, "") for name in ("nc", "cnonce", "qop")] if "qop" in given else []
    expected = _md5(_md5(user, REALM, password), nonce, *quality, _md5(request.method, given.get("uri", "")))
    return given.get("username") == user and given.get("response") == expected


def install(camera):
    login = camera.options.login
    if not login:
        return
    nonce = secrets.token_hex(16)
    basic = ["Basic", base64.b64encode(login.encode("latin-1")).decode("ascii")]

    def challenge(request):
        if camera.options.digest:
            valid = _digest_is_valid(request, login, nonce)
            offer = f'Digest realm="{REALM}", nonce="{nonce}", qop="auth"'
            if camera.options.offer_basic:
                offer = f'Basic realm="{REALM}", {offer}'
                if request.headers.get("authorization", "").split()[:1] == ["Basic"]:
                    camera.log("BASIC ANSWER")
        else:
            valid = request.headers.get("authorization", "").split() == basic
            offer = f'Basic realm="{REALM}"'
        if not valid:
            request.answer("Log in first\r\n", status=401, headers={"WWW-Authenticate": offer})
        return not valid

    camera.filters.insert(0, challenge)
