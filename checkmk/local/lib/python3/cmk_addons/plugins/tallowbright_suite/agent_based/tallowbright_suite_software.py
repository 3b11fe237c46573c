"""The messaging server's software facts in Checkmk's HW/SW inventory."""

from cmk.agent_based.v2 import AgentSection, Attributes, InventoryPlugin, InventoryResult, StringTable

from cmk_addons.plugins.tallowbright_suite.lib.software import STATUS_KEYS, Software, parse_software

INVENTORY_PATH = ["software", "applications", "tallowbright_suite"]


def parse_tallowbright_suite_software(string_table: StringTable) -> Software | None:
    return parse_software(string_table)


agent_section_tallowbright_suite_software = AgentSection(
    name="tallowbright_suite_software",
    parse_function=parse_tallowbright_suite_software,
)


def inventory_tallowbright_suite_software(section: Software) -> InventoryResult:
    yield Attributes(
        path=INVENTORY_PATH,
        inventory_attributes={k: v for k, v in section.items() if k not in STATUS_KEYS},
        status_attributes={k: v for k, v in section.items() if k in STATUS_KEYS},
    )


inventory_plugin_tallowbright_suite_software = InventoryPlugin(
    name="tallowbright_suite_software",
    inventory_function=inventory_tallowbright_suite_software,
)
