"""The soaks' pieces, cut by job: the LAN of namespaces (lan), a simulated
unit (unit), gateway-update-cli run on the PC (program), what the operator
does next (operator) and the checks (invariants).  Used by scripts/chaos
and scripts/cutpoints."""
