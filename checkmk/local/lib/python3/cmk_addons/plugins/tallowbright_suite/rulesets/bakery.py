"""Agent rule for the bakery: where the gatekeeper is, how to log in, how often to run."""

from cmk.rulesets.v1 import Help, Label, Message, Title
from cmk.rulesets.v1.form_specs import (
    BooleanChoice,
    CascadingSingleChoice,
    CascadingSingleChoiceElement,
    DefaultValue,
    DictElement,
    Dictionary,
    FixedValue,
    Integer,
    Password,
    String,
    TimeMagnitude,
    TimeSpan,
    validators,
)
from cmk.rulesets.v1.rule_specs import AgentConfig, Topic
from cmk_addons.plugins.tallowbright_suite.lib import bakery_files


def _text_ok(value: str) -> None:
    try:
        bakery_files.text_setting("value", value)
    except ValueError:
        raise validators.ValidationError(
            Message("Line breaks, control characters and '#' are not allowed here.")
        ) from None


def _rule_ok(value: dict) -> None:
    try:
        bakery_files.check_rule(value)
    except ValueError as error:
        raise validators.ValidationError(Message("%s") % str(error)) from None


def _address_ok(value: str) -> None:
    try:
        bakery_files.server_address(value)
    except ValueError as error:
        raise validators.ValidationError(Message("%s") % str(error)) from None


def _user_bytes(value: str) -> None:
    if len(value.encode("utf-8")) > bakery_files.USER_MAX_BYTES:
        raise validators.ValidationError(
            Message("At most %s bytes.") % str(bakery_files.USER_MAX_BYTES)
        )


def _password_ok(value: object) -> None:
    # The form's value is its stored shape, a tuple; a password from the
    # store is checked when the agents are baked.
    plain = bakery_files.entered_password(value)
    if plain is None:
        return
    try:
        bakery_files.check_password(plain)
    except ValueError as error:
        raise validators.ValidationError(Message("%s") % str(error)) from None


def _seconds(title: Title, help_text: Help, default: int, low: int, high: int) -> TimeSpan:
    return TimeSpan(
        title=title,
        help_text=help_text,
        displayed_magnitudes=(TimeMagnitude.HOUR, TimeMagnitude.MINUTE, TimeMagnitude.SECOND),
        prefill=DefaultValue(float(default)),
        custom_validate=(
            validators.NumberInRange(min_value=low, max_value=high),
            _whole_seconds,
        ),
    )


def _whole_seconds(value: float) -> None:
    if not float(value).is_integer():
        raise validators.ValidationError(Message("Whole seconds only."))


def _parameter_form() -> Dictionary:
    return Dictionary(
        title=Title("Tallowbright Suite agent plug-in"),
        help_text=Help(
            "Deploys tallowbright_suite_agent with its configuration file "
            "tallowbright_suite.cfg and, when a password is set, the secret file "
            "tallowbright_suite.secret, both in the agent's configuration directory "
            "and readable by root only. Settings left out keep the program's defaults. "
            "The program is built for x86-64 Linux and needs glibc 2.34 or later, "
            "OpenSSL 3 (libssl.so.3) and libcurl 4 built with OpenSSL (libcurl.so.4), "
            "e.g. Debian 12, Ubuntu 22.04, RHEL 9 or later: limit this rule to such hosts "
            "with its conditions, e.g. on the host labels cmk/os_name and cmk/os_version. "
            "A host that cannot start it is named when the agent package is installed."
        ),
        elements={
            "address": DictElement(
                parameter_form=String(
                    title=Title("Gatekeeper address"),
                    help_text=Help(
                        "Host name or IP address of the gatekeeper (default: localhost). It "
                        "must be a name the gatekeeper's certificate carries. An IPv4 address "
                        "is written as four decimal numbers without leading zeros; an IPv6 "
                        "address may stand in square brackets and has no zone (%)."
                    ),
                    prefill=DefaultValue("localhost"),
                    custom_validate=(
                        validators.LengthInRange(min_value=1, max_value=bakery_files.HOST_NAME_MAX),
                        _text_ok,
                        _address_ok,
                    ),
                ),
            ),
            "port": DictElement(
                parameter_form=Integer(
                    title=Title("Gatekeeper port"),
                    help_text=Help(
                        "Without a port the program takes it from the gatekeeper's "
                        "configuration file, or uses 3216."
                    ),
                    prefill=DefaultValue(3216),
                    custom_validate=(
                        validators.NetworkPort(),
                        validators.NumberInRange(min_value=bakery_files.PORT_MIN),
                    ),
                ),
            ),
            "gatekeeper_config": DictElement(
                parameter_form=String(
                    title=Title("Gatekeeper configuration file"),
                    help_text=Help(
                        "The gatekeeper's configuration file to take the port from "
                        "(default: /opt/Tallowbright/kelto/cfg/gatekeeper.cfg)."
                    ),
                    custom_validate=(validators.LengthInRange(min_value=1), _text_ok),
                ),
            ),
            "user": DictElement(
                parameter_form=String(
                    title=Title("User name"),
                    help_text=Help("User name for the login (default: admin)."),
                    prefill=DefaultValue("admin"),
                    custom_validate=(
                        validators.LengthInRange(min_value=1),
                        _user_bytes,
                        _text_ok,
                    ),
                ),
            ),
            "password": DictElement(
                parameter_form=Password(
                    title=Title("Password"),
                    help_text=Help(
                        "The password itself, entered here or taken from the password store "
                        "(at most 3072 bytes). The gatekeeper expects its base64 form, so the "
                        "bakery writes that form (what printf %s 'password' | base64 prints) "
                        "as the only line of tallowbright_suite.secret, which the program "
                        "sends unchanged. A password from the store is read when the agent is "
                        "baked: bake again after changing it there. Without a password no "
                        "secret file is deployed and one placed on the host by hand is used."
                    ),
                    custom_validate=(_password_ok,),
                ),
            ),
            "run_mode": DictElement(
                required=True,
                parameter_form=CascadingSingleChoice(
                    title=Title("Run mode"),
                    help_text=Help(
                        "Synchronous runs delay the agent's whole answer while they last; "
                        "runs in the background happen at the given interval and the agent "
                        "serves the last result in between. \"Do not deploy\" leaves the "
                        "plug-in out of the agent package, e.g. for hosts a more general "
                        "rule would otherwise cover."
                    ),
                    prefill=DefaultValue(bakery_files.CACHED),
                    elements=(
                        CascadingSingleChoiceElement(
                            name=bakery_files.SYNC,
                            title=Title("Synchronous, with every agent call"),
                            parameter_form=FixedValue(value=None),
                        ),
                        CascadingSingleChoiceElement(
                            name=bakery_files.CACHED,
                            title=Title("In the background"),
                            parameter_form=_seconds(
                                Title("Interval"),
                                Help(
                                    "Time between two runs; it must be longer than the "
                                    "deadline, so that runs never overlap."
                                ),
                                bakery_files.INTERVAL_DEFAULT,
                                bakery_files.INTERVAL_MIN,
                                bakery_files.INTERVAL_MAX,
                            ),
                        ),
                        CascadingSingleChoiceElement(
                            name=bakery_files.DO_NOT_DEPLOY,
                            title=Title("Do not deploy the plug-in"),
                            parameter_form=FixedValue(value=None),
                        ),
                    ),
                ),
            ),
            "deadline": DictElement(
                required=True,
                parameter_form=_seconds(
                    Title("Deadline of a run"),
                    Help("The whole run, login to logout, ends after this many seconds."),
                    bakery_files.DEADLINE_DEFAULT,
                    bakery_files.DEADLINE_MIN,
                    bakery_files.DEADLINE_MAX,
                ),
            ),
            "log": DictElement(
                parameter_form=BooleanChoice(
                    title=Title("Diagnostic log"),
                    label=Label("write /var/log/tallowbright_suite_agent.txt"),
                ),
            ),
            "debug": DictElement(
                parameter_form=BooleanChoice(
                    title=Title("Reply bodies in the log"),
                    label=Label("log the reply bodies (needs the diagnostic log)"),
                ),
            ),
        },
        custom_validate=(_rule_ok,),
    )


rule_spec_tallowbright_suite_bakery = AgentConfig(
    name="tallowbright_suite",
    title=Title("Tallowbright Suite (Linux)"),
    topic=Topic.APPLICATIONS,
    parameter_form=_parameter_form,
)
