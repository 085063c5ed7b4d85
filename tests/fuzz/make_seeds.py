#!/usr/bin/env python3
"""Writes the seed corpus of each fuzz target: the cases of the unit tests, as files."""
import json
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(here, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))


def pdu(browser_id, kind, payload):
    return struct.pack("<HHH", browser_id, kind, len(payload) & 0xFFFF) + payload


def counted(text):
    raw = text.encode("utf-8")
    return struct.pack("<H", len(raw)) + raw


def extended(sub, data=b""):
    return bytes([sub, 0, 0, 0]) + data


seeds = {
    "create": pdu(1, 2, b""),
    "destroy": pdu(1, 3, b""),
    "set_url": pdu(1, 4, counted("http://127.0.0.1:8080/page.html")),
    "set_url_short_count": pdu(1, 4, struct.pack("<H", 40) + b"http://x/"),
    "navigate_ack": pdu(1, 5, b"\x01"),
    "directional": pdu(1, 6, struct.pack("<h", -1)),
    "set_parent": pdu(1, 7, struct.pack("<I", 0x10024)),
    "set_rect": pdu(1, 8, struct.pack("<iiii", 10, 20, 810, 620)),
    "set_visible": pdu(1, 9, b"\x00"),
    "set_clip_two": pdu(1, 10, struct.pack("<H", 2) + struct.pack("<iiiiiiii", 0, 0, 5, 5, 10, 10, 20, 20)),
    "set_clip_wrong_count": pdu(1, 10, struct.pack("<H", 3) + struct.pack("<iiii", 0, 0, 5, 5)),
    "set_proxy": pdu(1, 11, counted("proxy.example:8080")),
    "authorization": pdu(1, 12, struct.pack("<Q", 7) + counted("") + counted("Negotiate abc==")),
    "authorization_cut": pdu(1, 12, struct.pack("<Q", 7) + struct.pack("<H", 9) + b"err"),
    "json": pdu(1, 14, counted('{"source":"page","data":"hi"}')),
    "seamless": pdu(1, 0xFFFF, bytes([1, 1, 0, 0])),  # the flag is payload byte 1
    "view_offset": pdu(1, 0xFFFF, extended(4, struct.pack("<ii", 3, 4))),
    "monitor_layout": pdu(1, 0xFFFF, extended(7, struct.pack("<I", 2) + bytes(664))),
    "kerberos": pdu(1, 0xFFFF, bytes([8, 1, 0, 0])),
    "client_settings": pdu(0, 0xFFFF, extended(10, struct.pack("<I", 2) + b"{}")),
    "client_settings_long_count": pdu(0, 0xFFFF, extended(10, struct.pack("<I", 0xFFFFFFFF) + b"{}")),
    "extended_unknown": pdu(1, 0xFFFF, extended(11)),
}
for name, data in seeds.items():
    write("pdu_fuzz", name, data)

for name, text in {
    "object": '{"b":1,"a":[true,false,null],"c":"x\\u00e9\\n"}',
    "numbers": '[0,-1,2147483648,1.5,-0.25,1e10,3e-7]',
    "nested": "[" * 70 + "]" * 70,
    "escapes": '"\\ud83d\\ude00\\"\\\\\\/\\b\\f\\r\\t"',
    "lone_surrogate": '"\\ud800"',
    "truncated": '{"a":[1,2',
    "chunk": '{"_OrvDM":{"chunk":1,"total":3,"data":"YWJj"}}',
}.items():
    write("json_value_fuzz", name, text)

settings = {
    "platform_configurations": [
        {"platform": "WindowsCef", "config_settings": [
            {"config_name": "RemoteDevConsolePort", "config_value": 9222},
            {"config_name": "KMOProfilePath", "config_value": "C:\\Profiles"},
            {"config_name": "LocalPopupAcl", "config_value": ["http://a/.*", "https://b/.*"]},
            {"config_name": "Ignored", "config_value": 1.5},
        ]},
        {"platform": "AllPlatforms", "config_settings": {"x": {"config_name": "N", "config_value": -1}}},
        {"platform": "Other", "config_settings": []},
    ]
}
for name, text in {
    "full": json.dumps(settings),
    "empty_object": "{}",
    "null": "null",
    "wrong_type": '{"platform_configurations":[{"platform":1}]}',
    "missing_value": '{"platform_configurations":[{"platform":"WindowsCef","config_settings":[{"config_name":"a"}]}]}',
    "bad_json": '{"platform_configurations":[',
}.items():
    write("client_settings_fuzz", name, text)

for name, text in {
    "any_scheme": "*://*.example.com/*\nhttps://www.example.com/a/b",
    "slash": "http://host/\nhttp://host",
    "brackets": "http://h[0-9]st/\nhttp://h1st/",
    "bad_bracket": "http://h[st\nhttp://hst",
    "escapes": "http://a.b?c+d^e$f(g)h{i}j|k\\l\nhttp://a.b?c+d^e$f(g)h{i}j|k\\l",
    "long_url": "https://.*\n" + "https://" + "a" * 3000,
}.items():
    write("url_pattern_fuzz", name, text)

for name, text in {
    "host_port": "proxy.example:3128",
    "host_only": "proxy.example",
    "full": "https://me:secret@proxy.example:3128",
    "empty_port": "proxy.example:",
    "empty_protocol": "://proxy.example:1",
    "two_at": "a@b@c",
    "password_colon": "me:pa:ss@c",
    "two_protocols": "a://b://c",
    "bracketed": "[::1]:3128",
    "credentials_then_bracketed": "https://me:secret@[::1]:3128",
    "placeholder": "{{SERVER_FETCH_PROXY}}:{{SERVER_FETCH_PROXY}}",
}.items():
    write("proxy_fuzz", name, text.encode("utf-16-le"))
