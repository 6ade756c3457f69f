"""What the end-to-end tests and the benchmarks share: a desktop of their own
(desktop), the scale on the line (scale), the monitor as a process (monitor),
its window as a screen reader reads it (window), and waiting for and stopping
processes (process).

Callers put the folder above this package on the module path: run_e2e.py
does, and bench/run sets PYTHONPATH.
"""
