"""Puts Checkmk's plug-in APIs and the plug-in family on the import path.

By default the APIs are the project's stand-in (standin/). With
CMK_REAL_API=<dir> set, <dir> takes its place: a directory holding Checkmk's
own public API modules (cmk/agent_based/v2, cmk/rulesets/v1, cmk/graphing/v1
and a cmk/base/cee/plugins/bakery/bakery_api/v1), e.g. assembled from a
Checkmk site's lib/python3. The same tests then run against the real API.
"""

from __future__ import annotations

import os
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
SITE_PYTHON = HERE.parent / "local" / "lib" / "python3"
STANDIN = HERE / "standin"


def api_dir() -> Path:
    real = os.environ.get("CMK_REAL_API")
    return Path(real).resolve() if real else STANDIN


def using_real_api() -> bool:
    return api_dir() != STANDIN


for _path in (api_dir(), SITE_PYTHON, HERE):
    if str(_path) not in sys.path:
        sys.path.insert(0, str(_path))
