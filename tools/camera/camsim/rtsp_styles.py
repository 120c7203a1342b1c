"""How the RTSP server writes its answers (--rtsp-style NAME): the habits of cameras in the field, written from their
public descriptions. Each style changes only the words; the media are the same.

  spelling     header names in lower or upper case, blanks around the colon, fields in another order
  session      identifiers in hexadecimal or decimal, of odd lengths, with a time-out in various spellings
  transport    without "unicast", with an ssrc that has a blank after "=", parameters in any order
  base         Content-Base absent, without its scheme, or as a path alone; no Content-Type
  rtp-info     listing a medium that was not set up, or ending with ";"
  description  media of unknown kinds and forms, media without control URLs, a second medium of a kind, media in
               another order, m= lines with trailing blanks and tabs
  realm        a Digest challenge whose realm has blanks (the login is viewer:secret)
  controls     controls that are absolute paths, and an aggregate control URL of the session's own
  folding      header fields continued on lines that begin with a blank, and a line of one blank before RTP-Info
  size         descriptions far larger than 4 KB, with many formats before the control line, and a section that
               cannot be read beside the ones that can

Whatever the style, the server is strict about URLs, as many cameras are: it takes a SETUP only on the URL of one of
the tracks that it described, and every other request of the session only on the aggregate URL, resolved as RFC 2326
(appendix C.1.1) has the client do it; any other URL gets 404.
"""

import dataclasses
import hashlib
import re
import secrets
from typing import Callable, Optional

LOGIN = ("viewer", "secret")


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
    describe: Callable[[list, list], list] = lambda video, audio: video + audio  # arranges the media sections
    realm: Optional[str] = None
    session_control: Optional[Callable[[str], str]] = None  # the session-level a=control, of the described URL
    fold: bool = False  # continuation lines, and a line of one blank inside each answer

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
        if given.get("username") == LOGIN[0] and given.get("response") == expected and [given.get("uri")] == target:
            return None
        return f'Digest realm="{self.realm}", nonce="{nonce}", stale=FALSE'


def _field(request, name):
    found = re.search(rf"(?im)^{name}\s*:\s*(.*?)\s*$", request)
    return found[1] if found else None


def _odd_media(video, audio):
    metadata = ["m=application 0 RTP/AVP 107", "a=rtpmap:107 vnd.onvif.metadata/90000", "a=control:trackID=3"]
    return video + audio + metadata


def _unreadable_third(video, audio):
    video = [video[0] + " \t"] + video[1:]
    audio = [audio[0] + "\t "] + audio[1:] if audio else []
    return video + audio + ["m=application/x-vendor-data 0 RTP/AVP vnd.vendor.events", "a=recvonly"]


def _audio_first(video, audio):
    extras = ["b=AS:1500", "a=x-dimensions:176,144", "a=framerate:10.0", "a=x-framerate:10"]
    return ["a=control:*", "a=range:npt=now-", "y=a line of a type that nobody knows"] + audio + video + extras


def _without_controls(video, audio):
    plain = ["m=video 0 RTP/AVP 26", "a=rtpmap:26 JPEG/90000"]
    second_sound = ["m=audio 0 RTP/AVP 0", "a=rtpmap:0 PCMU/8000"]
    return plain + video + audio + second_sound


def _second_video(video, audio):
    h264 = ["m=video 0 RTP/AVP 98", "a=rtpmap:98 H264/90000",
            "a=fmtp:98 packetization-mode=1;profile-level-id=42e01f", "a=control:trackID=5"]
    return video + h264 + audio


def _many_formats(video, audio):
    """Twenty formats before the picture's control line, metadata streams and an unreadable sound before the good one."""
    formats = []
    for number in range(100, 120):
        formats += [f"a=rtpmap:{number} H264/90000",
                    f"a=fmtp:{number} packetization-mode=1;profile-level-id=42e01f;sprop-parameter-sets=" + "Z" * 200]
    control = [line for line in video if line.startswith("a=control:")]
    video = [line for line in video if not line.startswith("a=control:")] + formats + control
    broken_sound = ["m=audio 0 RTP/AVP 98", "a=rtpmap:98 AMR/8000", "a=fmtp:98 octet-align=1;crc=;",
                    "a=control:trackID=9"]
    metadata = []
    for number in range(3, 8):
        metadata += ["m=application 0 RTP/AVP 107", "a=rtpmap:107 vnd.onvif.metadata/90000",
                     f"a=control:trackID={number}", "a=x-onvif-extension:" + "x" * 600]
    return video + broken_sound + audio + metadata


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
    "metadata-medium": Style(describe=_odd_media),
    # A third medium whose kind holds a slash and whose format is no number; blanks and tabs behind m= lines.
    "unreadable-medium": Style(describe=_unreadable_third),
    # The sound before the picture, a session control, attributes and lines that we do not know.
    "sound-first": Style(describe=_audio_first, reverse=True),
    # A picture and a sound without control URLs beside the ones that have them.
    "control-less-media": Style(describe=_without_controls),
    # A second picture of another kind after the first.
    "second-video": Style(describe=_second_video, spell=str.lower),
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
    "large-description": Style(describe=_many_formats, content_base=lambda url: url + "/"),
    # Digest with a realm that has blanks, asked for in lower case.
    "digest-realm": Style(realm="Streaming Server of IP Camera (KV-01)", spell=lambda name: name.lower()),
}
