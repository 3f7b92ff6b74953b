"""The sections of scripts/bench, in the order they run; BENCH_ONLY names
some of them.  Each module has NAME and run_section(bench)."""
from sections import (abort, discovery, flash, links, load, processes,
                      queries, records, srq, threads, update, window)

SECTIONS = (queries, links, processes, flash, discovery, load, window, update,
            records, threads, abort, srq)
