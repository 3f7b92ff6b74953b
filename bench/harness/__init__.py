"""What every section of the benchmarks shares: the run's setting, its
processes, the one way to start the simulated unit, the table, the load."""
