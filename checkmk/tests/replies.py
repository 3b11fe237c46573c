"""Reply bodies of the messaging server for edge scenarios, in the shape the
agent decodes; what is left out reads as empty text and zero counters."""

from __future__ import annotations

import datetime


def counter(value: int, maximum: int = 0, minimum: int = 0) -> dict:
    return {"Value": value, "Max": maximum, "Min": minimum}


def component(name: str, active: int = 0, **gauges: int) -> dict:
    record = {"Name": name, "ActiveJobs": counter(active)}
    for key, value in gauges.items():
        record[key] = counter(value)
    return record


def send_rec(name: str, total: int, fax_in: int, fax_out: int) -> dict:
    return {
        "Name": name,
        "ActiveJobs": counter(total),
        "fax": {"in": component(name + "_IN", fax_in), "out": component(name + "_OUT", fax_out)},
    }


def system_counter(
    starter: str = "STARTER",
    conv: list | None = None,
    inout: list | None = None,
    sendrec: list | None = None,
    channels: tuple[int, ...] = (0, 0, 0, 0, 0, 0, 0),
) -> dict:
    keys = ("fax", "sms", "voice", "mwi", "smtp", "print", "file")
    info = {
        "Starter": {
            "Name": starter,
            "RunnningComponents": counter(4, 5),
            "ActiveJobs": {k: counter(v) for k, v in zip(keys, channels)},
        },
        "CTRL": component("CTRL", RegisteredComponents=5, WaitingJobs=0, ErrorStateJobs=0),
        "Split": component("SPLIT"),
        "CFGPROXY": component("CFGPROXY", ActiveSessions=1),
        "Requeue": component("REQUEUE"),
        "Conv": conv or [],
        "InOut": inout or [],
        "SendRec": sendrec or [],
    }
    return {"MsgType": "SystemCounter", "Result": 1, "ErrText": "", "data": {"CounterInfo": info}}


def listed(name: str, comp_stat: list[int], notifications: list | None = None, run: bool = True) -> dict:
    record = {"Name": name, "Run": run, "CompStat": comp_stat}
    if notifications is not None:
        record["NfyComp"] = notifications
    return record


def notification(names: list[str], code: int, text: str) -> dict:
    return {"CompName": names, "CompStat": code, "StatText": text}


def server_status(components: list) -> dict:
    return {"MsgType": "ServerStatus", "Result": 1, "ErrText": "", "Response": {"ComponentList": components}}


def expiry_in(days: int) -> str:
    """A licence date `days` whole days after today (UTC), as YYYYMMDD."""
    day = datetime.datetime.now(datetime.timezone.utc).date() + datetime.timedelta(days=days)
    return day.strftime("%Y%m%d")


def system_info(expiry_date: str) -> dict:
    return {
        "MsgType": "SystemInfo",
        "Result": 1,
        "ErrText": "",
        "data": {"Kelto": {"License": {"ExpiryDate": expiry_date}}},
    }
