"""The pages by which a camera describes itself: sysinfo.cgi and getparam.cgi."""

SYSINFO = {
    "2k": {"Model": "KV2100-QNMR", "VideoCodec": "JPEG"},
    "3k": {"Model": "KV3100-QNMR", "VideoCodec": "H263", "AudioCodec": "G722,G729"},
    "456k": {"Model": "KV6100-QNMR", "VideoCodec": "MP4V,JPEG", "AudioCodec": "G729,AAC4"},
    "7k": {"Model": "KV7100-QNMR", "VideoCodec": "MP4V", "AudioCodec": "AAC4,GAMR", "RTSPAccessName": "live.sdp"},
}


def add_options(parser):
    parser.add_argument("--model", help="model name (default: one of the family)")
    parser.add_argument("--rtsp-port", type=int, default=554, help="the RTSP port that the pages announce")
    parser.add_argument("--no-sysinfo", action="store_true", help="have no sysinfo.cgi, like the dual-stream cameras")
    parser.add_argument("--sysinfo", action="append", default=[], metavar="KEY=VALUE", help="a line of sysinfo.cgi")
    parser.add_argument("--param", action="append", default=[], metavar="KEY=VALUE", help="a getparam.cgi parameter")


def _with_overrides(values, assignments):
    """What the command line says wins; an empty value removes the key."""
    merged = {**values, **dict(text.split("=", 1) for text in assignments)}
    return {key: value for key, value in merged.items() if f"{key}=" not in assignments}


def _parameters_of_7k(options, model):
    return {
        "system_info_modelname": model,
        "system_hostname": "Simulated camera",
        "system_info_serialnumber": "0002D1000001",
        "videoin_c0_s0_codectype": "mpeg4",
        "videoin_c0_s1_codectype": "mjpeg",
        "network_rtsp_port": options.rtsp_port,
        "network_rtsp_s0_accessname": "live.sdp",
        "network_rtsp_s1_accessname": "live2.sdp",
        "network_http_s0_accessname": "video.mjpg",
        "network_http_s1_accessname": "video2.mjpg",
        "network_sip_port": 5060,
        "network.accessname": "live.sdp",
        "network.rtspport": options.rtsp_port,
    }


def install(camera):
    options = camera.options
    sysinfo = {**SYSINFO[options.family], "HostName": "Simulated camera", "CapVersion": "0100"}
    sysinfo["Model"] = options.model or sysinfo["Model"]
    params = {}
    if options.family == "7k":
        sysinfo["RTSPPort"] = options.rtsp_port
        params = _parameters_of_7k(options, sysinfo["Model"])
    camera.sysinfo.update(_with_overrides({**sysinfo, **camera.sysinfo}, options.sysinfo))
    camera.params.update(_with_overrides({**params, **camera.params}, options.param))

    if not options.no_sysinfo:

        @camera.page("/cgi-bin/sysinfo.cgi")
        def _sysinfo(request):
            request.answer("".join(f"{key}={value}\r\n" for key, value in camera.sysinfo.items()))

    if camera.params:

        @camera.page("/cgi-bin/viewer/getparam.cgi", "/cgi-bin/admin/getparam.cgi")
        def _getparam(request):
            groups = tuple(request.arguments) or ("",)
            chosen = [(key, value) for key, value in camera.params.items() if key.startswith(groups)]
            request.answer("".join(f"{key}='{value}'\r\n" for key, value in chosen))
