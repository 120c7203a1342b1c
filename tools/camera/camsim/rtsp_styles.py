"""How the RTSP server writes its answers (--rtsp-style NAME): the habits of cameras in the field, written from their
public descriptions. Each style changes only the words; the media are the same.

  spelling     header names in lower or upper case, blanks around the colon, fields in another order
  session      identifiers in hexadecimal or decimal, of odd lengths, with a time-out in various spellings
  transport    without "unicast", with an ssrc that has a blank after "=", parameters in any order
  base         Content-Base absent, without its scheme, or as a path alone; no Content-Type
  rtp-info     listing a medium that was not set up, or ending with ";"
  description  media of unknown kinds and forms, media without control URLs, a second medium of a kind, media in
               another order, m= lines with trailing blanks and tabs, media of codecs that we cannot play before
               those that we can, ports outside 0-65535
  realm        a Digest challenge whose realm has blanks, or whose parameters have no commas between them, or a
               refusal without a CSeq, or a challenge of SHA-256 alone (the login is viewer:secret)
  controls     controls that are absolute paths, and an aggregate control URL of the session's own
  folding      header fields continued on lines that begin with a blank, and a line of one blank before RTP-Info
  size         descriptions far larger than 4 KB, with many formats before the control line, and a section that
               cannot be read beside the ones that can
  endings      description lines that end with a line feed alone, a description that ends with a counted zero byte,
               a zero byte behind a body that its length does not count

A style that changes the description serves a captured one from tests/fixtures/cameras/, which the unit tests and the
fuzzers' seeds read too.

Whatever the style, the server is strict about URLs, as many cameras are: it takes a SETUP only on the URL of one of
the tracks that it described, and every other request of the session only on the aggregate URL, resolved as RFC 2326
(appendix C.1.1) has the client do it; any other URL gets 404.
"""

import dataclasses
import hashlib
import pathlib
import re
import secrets
from typing import Callable, Optional

LOGIN = ("viewer", "secret")
FIXTURES = pathlib.Path(__file__).resolve().parents[3] / "tests" / "fixtures" / "cameras"


def _md5(*parts):
    return hashlib.md5(":".join(parts).encode("latin-1")).hexdigest()


@dataclasses.dataclass
class Style:
    spell: Callable[[str], str] = lambda name: name
    colon: str = ": "
    reverse: bool = False  # the fields of each answer in the opposite order
    reason: str = " OK"
    session: Callable[[], str] = lambda: secrets.token_hex(4) + "k"
    session_suffix: str = ""
    session_on_describe: bool = False
    content_base: Optional[Callable[[str], str]] = None  # of the described URL
    content_type: bool = True
    tcp: str = "RTP/AVP/TCP;unicast;interleaved={0}-{1}"
    udp: str = "RTP/AVP;unicast;client_port={0}-{1}"
    rtp_info: Optional[Callable[[str, list], str]] = None  # of the session URL and the tracks set up
    controls: Callable[[str], list] = lambda url: ["trackID=1", "trackID=2"]
    description: Optional[str] = None  # a fixture of tests/fixtures/cameras, served in place of our own description
    realm: Optional[str] = None
    session_control: Optional[Callable[[str], str]] = None  # the session-level a=control, of the described URL
    fold: bool = False  # continuation lines, and a line of one blank inside each answer
    challenge_separator: str = ", "  # between the parameters of the Digest challenge
    cseq_on_refusal: bool = True
    after_body: str = ""  # sent behind each body, outside its Content-Length
    algorithm: Optional[str] = None  # of the Digest challenge, where it is one that the client may not know

    def base(self, url):
        """What the controls stand on, as the server means it: its Content-Base, else the described URL."""
        origin = "rtsp://" + url[len("rtsp://"):].split("/", 1)[0]
        base = self.content_base(url) if self.content_base else url
        if base.startswith("/"):
            return origin + base
        return base if base.lower().startswith("rtsp://") else "rtsp://" + base

    def resolve(self, url, control):
        """A control of the description for the described URL (RFC 3986, with the base taken as a directory)."""
        base = self.base(url)
        if control == "*":
            return base
        if control.lower().startswith("rtsp://"):
            return control
        if control.startswith("/"):
            return "rtsp://" + base[len("rtsp://"):].split("/", 1)[0] + control
        return base.rstrip("/") + "/" + control

    def aggregate(self, url):
        return self.resolve(url, self.session_control(url)) if self.session_control else self.base(url)

    def fields(self, fields):
        """The header lines of an answer."""
        items = list(fields.items())
        if self.reverse:
            items.reverse()
        lines = []
        for name, value in items:
            value = str(value)
            if self.fold and ";" in value:
                # The rest of the value on a line of its own, behind a tab.
                head, _, rest = value.partition(";")
                value = f"{head};\r\n\t{rest}"
            if self.fold and name == "RTP-Info":
                lines.append(" \r\n")
            lines.append(f"{self.spell(name)}{self.colon}{value}\r\n")
        return "".join(lines)

    def refuses(self, method, request, nonce):
        """The challenge that a DESCRIBE without valid credentials gets, or None."""
        if not self.realm or method != "DESCRIBE":
            return None
        pairs = re.findall(r'(\w+)\s*=\s*(?:"([^"]*)"|([^\s,]*))', _field(request, "Authorization") or "")
        given = {name.lower(): quoted or bare for name, quoted, bare in pairs}
        quality = [given.get(name, "") for name in ("nc", "cnonce", "qop")] if "qop" in given else []
        expected = _md5(_md5(LOGIN[0], self.realm, LOGIN[1]), nonce, *quality, _md5(method, given.get("uri", "")))
        # The uri must be the request target as the request line has it.
        target = request.split("\r\n", 1)[0].split(" ")[1:2]
        # An answer of MD5 to a challenge of another algorithm is wrong whatever it holds.
        answered = given.get("username") == LOGIN[0] and given.get("response") == expected and not self.algorithm
        if answered and [given.get("uri")] == target:
            return None
        algorithm = [f"algorithm={self.algorithm}"] if self.algorithm else []
        return self.challenge_separator.join(
            [f'Digest realm="{self.realm}"', f'nonce="{nonce}"', "stale=FALSE"] + algorithm)


def described(fixture, config, video, audio):
    """A camera's description as it was captured, with our picture's configuration and without what we do not play."""
    text = (FIXTURES / fixture).read_bytes().decode("ascii")
    head, *sections = re.split(r"(?m)^(?=m=)", text)
    ours = {"m=video 0 RTP/AVP 96": video, "m=audio 0 RTP/AVP 97": audio}
    kept = [section for section in sections if ours.get(re.match(r"[^\r\n]*", section)[0].rstrip(), True)]
    return re.sub(r"(a=fmtp:96 [^\r\n]*config=)[0-9A-Fa-f]*", lambda found: found[1] + config, head + "".join(kept))


def _field(request, name):
    found = re.search(rf"(?im)^{name}\s*:\s*(.*?)\s*$", request)
    return found[1] if found else None


STYLES = {
    "plain": Style(),
    # Lower-case names and no reason phrase; a decimal session of twenty digits.
    "lower-case": Style(spell=str.lower, reason="", session=lambda: str(secrets.randbelow(10**20)).zfill(20)),
    # Upper-case names behind a blank, fields in the opposite order, a hexadecimal session with its time-out.
    "upper-case": Style(spell=str.upper, colon=" : ", reverse=True, session=lambda: secrets.token_hex(8).upper(),
                        session_suffix=";timeout=60"),
    # A transport without "unicast", its parameters in another order, an ssrc with a blank after "=".
    "terse-transport": Style(tcp="RTP/AVP/TCP;interleaved={0}-{1};ssrc= 5A3F2B1C;mode=\"PLAY\"",
                             udp="RTP/AVP;client_port={0}-{1};source=127.0.0.1;ssrc= 5A3F2B1C",
                             session=lambda: secrets.token_hex(3), session_suffix="; timeout = 65"),
    # A Content-Base without its scheme and no Content-Type; a session named on DESCRIBE already.
    "bare-base": Style(content_base=lambda url: url[len("rtsp://"):] + "/", content_type=False,
                       session_on_describe=True, session=lambda: str(secrets.randbelow(10**6))),
    # A Content-Base that is a path alone, and an RTP-Info that lists a medium not set up and ends with ";".
    "path-base": Style(content_base=lambda url: "/" + url.split("/", 3)[3] + "/",
                       rtp_info=lambda url, tracks: ",".join(f"url={url}/trackID={track};seq=1;rtptime=0"
                                                             for track in tracks + [3]) + ";"),
    # Absolute control URLs that leave the port out of the RTP-Info, and a session of 64 characters.
    "absolute-controls": Style(controls=lambda url: [f"{url}/trackID=1", f"{url}/trackID=2"],
                               content_base=lambda url: url + "/",
                               rtp_info=lambda url, tracks: ", ".join(
                                   f"url={re.sub(r':[0-9]+/', '/', url, count=1)}/trackID={track};seq=7"
                                   for track in tracks), session=lambda: secrets.token_hex(32)),
    # A third medium of metadata beside the picture and the sound.
    "metadata-medium": Style(description="metadata-medium.sdp"),
    # A third medium whose kind holds a slash and whose format is no number; blanks and tabs behind m= lines.
    "unreadable-medium": Style(description="unreadable-medium.sdp"),
    # The sound before the picture, a session control, attributes and lines that we do not know.
    "sound-first": Style(description="sound-first.sdp", reverse=True),
    # A picture and a sound without control URLs beside the ones that have them.
    "control-less-media": Style(description="control-less-media.sdp"),
    # A second picture of another kind after the first.
    "second-video": Style(description="second-video.sdp", spell=str.lower),
    # Pictures and a sound of codecs that we cannot play before the ones that we can.
    "other-codecs-first": Style(description="other-codecs-first.sdp"),
    # An m= line whose port is a number outside 0-65535, as some firmware writes it.
    "port-out-of-range": Style(description="port-out-of-range.sdp"),
    # Controls that are absolute paths, replacing the path of the described URL.
    "path-controls": Style(controls=lambda url: ["/abs/trackA1", "/abs/trackB2"]),
    # An aggregate control URL of its own beside a base with a slash, as some servers write it.
    "aggregate-control": Style(content_base=lambda url: url + "/",
                               session_control=lambda url: url.rsplit("/", 1)[0] + "/aggregate"),
    # Fields continued on lines that begin with a blank, and a line of one blank before RTP-Info.
    "folded-fields": Style(fold=True, session_suffix=";timeout=60",
                           rtp_info=lambda url, tracks: ",".join(f"url={url}/trackID={track};seq=1;rtptime=0"
                                                                 for track in tracks)),
    # A description of some 10 KB.
    "large-description": Style(description="large-description.sdp", content_base=lambda url: url + "/"),
    # Description lines that end with a line feed alone.
    "line-feeds": Style(description="line-feeds.sdp"),
    # A description whose Content-Length counts the zero byte that ends it.
    "counted-terminator": Style(description="counted-terminator.sdp"),
    # A zero byte behind each body, which its Content-Length does not count.
    "uncounted-terminator": Style(after_body="\0"),
    # A Digest challenge whose parameters have blanks but no commas between them.
    "comma-less-challenge": Style(realm="IP Camera", challenge_separator=" "),
    # A refusal of the login without a CSeq.
    "cseq-less-refusal": Style(realm="IP Camera", cseq_on_refusal=False),
    # Digest of SHA-256 alone, which no login of ours answers.
    "sha256-challenge": Style(realm="IP Camera", algorithm="SHA-256"),
    # Digest with a realm that has blanks, asked for in lower case.
    "digest-realm": Style(realm="Streaming Server of IP Camera (KV-01)", spell=lambda name: name.lower()),
}
