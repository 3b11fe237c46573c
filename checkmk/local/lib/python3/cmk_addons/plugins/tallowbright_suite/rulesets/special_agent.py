"""Rule of the special agent: the Checkmk server asks the gatekeeper over HTTPS."""

from cmk.rulesets.v1 import Help, Message, Title
from cmk.rulesets.v1.form_specs import (
    CascadingSingleChoice,
    CascadingSingleChoiceElement,
    DefaultValue,
    DictElement,
    Dictionary,
    FixedValue,
    Integer,
    MultilineText,
    Password,
    Proxy,
    String,
    TimeMagnitude,
    TimeSpan,
    validators,
)
from cmk.rulesets.v1.rule_specs import SpecialAgent, Topic
from cmk_addons.plugins.tallowbright_suite.lib import bakery_files

PEM_BEGIN = "-----BEGIN CERTIFICATE-----"
# The program reads the password from its pipe up to 4096 bytes.
PASSWORD_MAX_BYTES = 4096


def _one_line(value: str) -> None:
    if any(ord(c) < 0x20 or c == "\x7f" for c in value) or " " in value.strip():
        raise validators.ValidationError(Message("Blanks and control characters are not allowed here."))


def _address_ok(value: str) -> None:
    # the program's own rule, shared with the bakery rule
    try:
        bakery_files.server_address(value)
    except ValueError as error:
        raise validators.ValidationError(Message("%s") % str(error)) from None


def _password_ok(value: object) -> None:
    # The form's value is its stored shape, a tuple; a password from the
    # store is read by the special agent when it runs.
    plain = bakery_files.entered_password(value)
    if plain is not None and len(plain.encode("utf-8")) > PASSWORD_MAX_BYTES:
        raise validators.ValidationError(Message("At most %s bytes.") % str(PASSWORD_MAX_BYTES))


def _whole_seconds(value: float) -> None:
    if not float(value).is_integer():
        raise validators.ValidationError(Message("Whole seconds only."))


def _pem(value: str) -> None:
    if PEM_BEGIN not in value or "-----END CERTIFICATE-----" not in value:
        raise validators.ValidationError(
            Message("Paste the CA certificate in PEM form, from -----BEGIN CERTIFICATE----- on.")
        )


def _parameter_form() -> Dictionary:
    return Dictionary(
        title=Title("Tallowbright Suite gatekeeper"),
        help_text=Help(
            "The Checkmk server logs in to the gatekeeper over HTTPS and creates the same "
            "services as the agent plug-in, with nothing installed on the monitored host. "
            "The password reaches the program on a pipe, never on a command line."
        ),
        elements={
            "address": DictElement(
                parameter_form=String(
                    title=Title("Gatekeeper address"),
                    help_text=Help(
                        "Host name or IP address to connect to; without it, the host's "
                        "address. The gatekeeper's certificate must name exactly what is "
                        "used here (a host name among its DNS names, an address among its "
                        "IP addresses). An IPv4 address is written as four decimal numbers "
                        "without leading zeros; an IPv6 address has no zone (%)."
                    ),
                    custom_validate=(validators.LengthInRange(min_value=1), _one_line, _address_ok),
                ),
            ),
            "port": DictElement(
                required=True,
                parameter_form=Integer(
                    title=Title("Gatekeeper port"),
                    help_text=Help("The TCP port of the gatekeeper's HTTPS interface."),
                    prefill=DefaultValue(3216),
                    custom_validate=(validators.NetworkPort(), validators.NumberInRange(min_value=1)),
                ),
            ),
            "user": DictElement(
                required=True,
                parameter_form=String(
                    title=Title("User name"),
                    help_text=Help("The user the special agent logs in as."),
                    prefill=DefaultValue("admin"),
                    custom_validate=(validators.LengthInRange(min_value=1), _one_line),
                ),
            ),
            "password": DictElement(
                required=True,
                parameter_form=Password(
                    title=Title("Password"),
                    help_text=Help(
                        "The password in plain text, from the password store or entered "
                        "here (at most 4096 bytes); the program encodes it the way the "
                        "gatekeeper expects."
                    ),
                    custom_validate=(_password_ok,),
                ),
            ),
            "trust": DictElement(
                required=True,
                parameter_form=CascadingSingleChoice(
                    title=Title("Trusted certificate authorities"),
                    prefill=DefaultValue("system"),
                    elements=(
                        CascadingSingleChoiceElement(
                            name="system",
                            title=Title("The system's trust store"),
                            parameter_form=FixedValue(value=None),
                        ),
                        CascadingSingleChoiceElement(
                            name="ca_certificate",
                            title=Title("This CA certificate alone"),
                            parameter_form=MultilineText(
                                monospaced=True,
                                help_text=Help(
                                    "The certificate (PEM) of the authority that issued the "
                                    "gatekeeper's certificate, or the gatekeeper's own "
                                    "certificate if it is self-signed."
                                ),
                                custom_validate=(_pem,),
                            ),
                        ),
                    ),
                ),
            ),
            "proxy": DictElement(
                parameter_form=Proxy(
                    title=Title("HTTP proxy"),
                    help_text=Help("Without a setting, the proxy variables of the site's environment."),
                ),
            ),
            "timeout": DictElement(
                parameter_form=TimeSpan(
                    title=Title("Deadline of a run"),
                    help_text=Help(
                        "The whole run, login to logout, ends after this time (5 seconds "
                        "to 1 hour)."
                    ),
                    displayed_magnitudes=(TimeMagnitude.MINUTE, TimeMagnitude.SECOND),
                    prefill=DefaultValue(50.0),
                    custom_validate=(
                        validators.NumberInRange(min_value=5, max_value=3600),
                        _whole_seconds,
                    ),
                ),
            ),
        },
    )


rule_spec_tallowbright_suite_special_agent = SpecialAgent(
    name="tallowbright_suite",
    title=Title("Tallowbright Suite"),
    topic=Topic.APPLICATIONS,
    parameter_form=_parameter_form,
)
