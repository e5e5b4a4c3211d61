#!/usr/bin/env python3
"""Generates a nutrient or pH raw output file of a given size for the processing benchmarks.

    bench/gen_raw_file.py nutrient 120 /tmp/nutrient.csv
    bench/gen_raw_file.py ph 120 /tmp/ph.csv

The file has a full header and repeats the sensor's measurement cycle (nutrient: sample intake,
blank, standard 1, sample, idle; pH: sample intake, a measurement with its blank window and a dye
peak, idle) with a little deterministic noise, so that processing it yields result rows. Lines
are 20-field records as the sensor writes them."""
import math
import random
import sys

NUTRIENT_HEADER = """%RIVULET.HEADER_START
%RIVULET.CORE.SENSOR_NAME=BENCH-NO3
%RIVULET.CHEMISTRY.TYPE=1
%RIVULET.CHEMISTRY.SENSOR_VERSION=0
%RIVULET.CHEMISTRY.MEASUREMENT_CHANNEL_MEDIUM=0
%RIVULET.CHEMISTRY.MONITORING_CHANNEL_MEDIUM=3
%RIVULET.CHEMISTRY.MEASUREMENT_CHANNEL_SHORT=1
%RIVULET.CHEMISTRY.MONITORING_CHANNEL_SHORT=255
%RIVULET.CHEMISTRY.MEASUREMENT_CHANNEL_LONG=2
%RIVULET.CHEMISTRY.MONITORING_CHANNEL_LONG=255
%RIVULET.CHEMISTRY.OUTPUT_CHANNEL_SELECTION=0
%RIVULET.CHEMISTRY.SAMPLE_INTAKE_STATE=1
%RIVULET.CHEMISTRY.BLANK_MEASUREMENT_STATE=2
%RIVULET.CHEMISTRY.STANDARD1_MEASUREMENT_STATE=3
%RIVULET.CHEMISTRY.SAMPLE_MEASUREMENT_STATE=4
%RIVULET.CHEMISTRY.STANDARD2_MEASUREMENT_STATE=5
%RIVULET.CHEMISTRY.STANDARD1_CONCENTRATION=10.0
%RIVULET.CHEMISTRY.STANDARD2_CONCENTRATION=20.0
%RIVULET.CHEMISTRY.STANDARD_ADJUSTMENT=0
%RIVULET.CHEMISTRY.PROCESSING_TRIGGER=2
%RIVULET.CHEMISTRY.ENABLE_OPTICAL_CORRECTION=0
%RIVULET.CHEMISTRY.OC_SAMPLE_MEASUREMENT_STATE=0
%RIVULET.CHEMISTRY.OC_BLANK_MEASUREMENT_STATE=0
%RIVULET.HEADER_END
%Counter,State,Ch0,Ch1,Ch2,Ch3,Ch4,Ch5,Ch6,Ch7,Aux1,Aux2,Aux3,Aux4,Time,Salinity,Temperature,Oxygen,Depth,PlatformTime
"""

PH_HEADER = """%RIVULET.HEADER_START
%RIVULET.CORE.SENSOR_NAME=BENCH-PH
%RIVULET.CHEMISTRY.TYPE=4
%RIVULET.CHEMISTRY.SAMPLE_INTERVAL=1000
%RIVULET.CHEMISTRY.INPUT_CHANNEL_434=1
%RIVULET.CHEMISTRY.INPUT_CHANNEL_578=2
%RIVULET.CHEMISTRY.SAMPLE_INTAKE_STATE=3
%RIVULET.CHEMISTRY.SAMPLE_MEASUREMENT_STATE=4
%RIVULET.CHEMISTRY.BLANK_START_OFFSET=2
%RIVULET.CHEMISTRY.BLANK_END_OFFSET=8
%RIVULET.CHEMISTRY.ABSORBANCE_MIN_434=0.15
%RIVULET.CHEMISTRY.ABSORBANCE_MAX_578=0.5
%RIVULET.CHEMISTRY.DPH_BY_DT=-0.01582
%RIVULET.CHEMISTRY.R_ADJUSTMENT_SCALE=1.0
%RIVULET.CHEMISTRY.R_ADJUSTMENT_OFFSET=0.0
%RIVULET.CHEMISTRY.T1_ADJUSTMENT_SCALE=0.5
%RIVULET.CHEMISTRY.T2_ADJUSTMENT_SCALE=0.5
%RIVULET.CHEMISTRY.THERMISTOR_INPUT_CHANNEL.0=5
%RIVULET.CHEMISTRY.THERMISTOR_CAL_A.0=0
%RIVULET.CHEMISTRY.THERMISTOR_CAL_B.0=0.5
%RIVULET.CHEMISTRY.THERMISTOR_CAL_C.0=-10
%RIVULET.CHEMISTRY.THERMISTOR_CAL_D.0=40
%RIVULET.CHEMISTRY.THERMISTOR_INPUT_CHANNEL.1=6
%RIVULET.CHEMISTRY.THERMISTOR_CAL_A.1=0.25
%RIVULET.CHEMISTRY.THERMISTOR_CAL_B.1=0
%RIVULET.CHEMISTRY.THERMISTOR_CAL_C.1=-8
%RIVULET.CHEMISTRY.THERMISTOR_CAL_D.1=36
%RIVULET.HEADER_END
%Counter,State,Ch0,Ch1,Ch2,Ch3,Ch4,Ch5,Ch6,Ch7,Aux1,Aux2,Aux3,Aux4,Time,Salinity,Temperature,Oxygen,Depth,PlatformTime
"""


def nutrient_cycle(rng, cycle):
    """(state, channels) for one cycle."""
    drift = 1.0 - 0.00001 * (cycle % 1000)
    levels = {1: (0.3, 0.3, 0.3, 3.0), 2: (2.0, 1.8, 2.2, 3.0), 3: (1.6, 1.5, 1.9, 2.95),
              4: (1.7 + 0.05 * math.sin(cycle / 7.0), 1.45, 1.85, 2.9), 0: (0.1, 0.1, 0.1, 3.0)}
    for state, n in ((1, 10), (2, 30), (3, 30), (4, 30), (0, 20)):
        base = levels[state]
        for _ in range(n):
            ch = [b * drift + rng.gauss(0, 0.002) for b in base] + [rng.gauss(0, 0.001) for _ in range(4)]
            yield state, ch


def ph_cycle(rng, cycle):
    yield from ((3, [0.05] * 8) for _ in range(5))
    ref434, ref578 = 2.4, 2.1
    for k in range(150):
        if k < 10:
            x = y = 0.0
        else:
            c = math.exp(-((k - 30) / 40.0) ** 2)
            x = 0.6 * c
            y = (1.1 + 0.02 * math.sin(cycle)) * x + 0.15 * x * x
        ch = [0.01, ref434 * 10 ** -x + rng.gauss(0, 0.0005), ref578 * 10 ** -y + rng.gauss(0, 0.0005),
              0.0, 0.0, 2.2 + rng.gauss(0, 0.002), 2.0 + rng.gauss(0, 0.002), 0.0]
        yield 4, ch
    yield from ((0, [0.01] * 8) for _ in range(45))


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("nutrient", "ph"):
        sys.exit("usage: gen_raw_file.py nutrient|ph SIZE_MB OUT")
    kind, size, out = sys.argv[1], int(float(sys.argv[2]) * 1_000_000), sys.argv[3]
    rng = random.Random(12345)
    header = NUTRIENT_HEADER if kind == "nutrient" else PH_HEADER
    cycle_fn = nutrient_cycle if kind == "nutrient" else ph_cycle
    written = 0
    counter = 0
    t = 1_700_000_000
    with open(out, "w", newline="\n") as f:
        f.write(header)
        written += len(header)
        cycle = 0
        while written < size:
            lines = []
            sal, temp, oxy, depth = 35.0 + 0.1 * math.sin(cycle / 10.0), 12.0 + math.cos(cycle / 13.0), 5.8, 10.0 + cycle % 200
            for state, ch in cycle_fn(rng, cycle):
                counter += 1
                t += 1
                lines.append("%u,%u,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.3f,%.3f,%u,%u,%u,%.3f,%.3f,%.3f,%.2f,%u\n" % (
                    counter, state, *ch, 12.0, 3.3, 0, 0, t, sal, temp, oxy, depth, t + 2))
            chunk = "".join(lines)
            f.write(chunk)
            written += len(chunk)
            cycle += 1
    print("%s: %d bytes, %d records, %d cycles" % (out, written, counter, cycle))


if __name__ == "__main__":
    main()
