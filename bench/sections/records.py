"""The record reader: a legal record in one-byte fragments, the worst a
peer may send, against the same bytes in one fragment."""
from harness.processes import run, samples

NAME = "records"


def run_section(b):
    # In alternate rounds.
    out = run([b.setting.prog("bench", "record_bench"), "200000", "15"])
    b.row("record reader: 200,000 one-byte fragments", "us",
          samples(out, "fragments"), "the same bytes in one fragment",
          samples(out, "whole"), note="grows geometrically; fed 64 KiB a read")
