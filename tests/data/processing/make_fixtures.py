#!/usr/bin/env python3
"""Writes the small raw files of the processing tests and prints the result rows (and the log lines
that matter) that processing them must give. The expected values are computed here, from the
processing rules, with no code shared with the program; the tests hold the printed rows.

Run once: python3 make_fixtures.py (in this folder)."""
import math
import struct
import datetime

def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]

def ftime(t):
    if t >= 2**31:
        return "%u" % t
    return datetime.datetime.fromtimestamp(t, datetime.timezone.utc).strftime("%d/%m/%Y %H:%M:%S")

def real(fmt, v):
    if math.isnan(v):
        return "nan"
    if math.isinf(v):
        return "-inf" if v < 0 else "inf"
    return fmt % v

def rec20(counter, state, ch, sensor_time, sal=0.0, temp=0.0, do=0.0, depth=0.0, ptime=0):
    cells = ["%u" % counter, "%u" % state] + ["%.6f" % c for c in ch] + ["0.000", "0.000", "0", "0", "%u" % sensor_time,
                                                                         "%.3f" % sal, "%.3f" % temp, "%.3f" % do,
                                                                         "%.2f" % depth, "%u" % ptime]
    return ",".join(cells)

def rec15(counter, state, ch, sensor_time):
    return ",".join(["%u" % counter, "%u" % state] + ["%.6f" % c for c in ch] + ["0.000", "0.000", "0", "0", "%u" % sensor_time])

import re
_NUM = re.compile(r'^[ \t]*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$')

def nfields(line):
    """Fields a "%u,%u,%lf,..." scan converts: it stops at the first field that is not a number
    standing directly before its comma (this file's lines have nothing subtler)."""
    n = 0
    for f in line.split(",")[:20]:
        if not _NUM.match(f):
            break
        n += 1
    return n

def parse(line):
    """The values the program reads from a line we wrote (the text, not our floats)."""
    f = line.split(",")
    d = dict(state=int(f[1]) & 255, ch=[float(x) for x in f[2:10]], stime=int(f[14]))
    if len(f) >= 20:
        d.update(sal=float(f[15]), temp=float(f[16]), do=float(f[17]), depth=float(f[18]), ptime=int(f[19]))
    else:
        d.update(sal=0.0, temp=0.0, do=0.0, depth=0.0, ptime=0)
    return d

# ---------------------------------------------------------------------------------------------
# Nutrient
def nutrient_expected(lines, ntype, P, fields_ok):
    """P: dict of parameters. Returns the rows (8 cells)."""
    factor = {1: 1.5, 2: 3.0, 3: 4.0, 5: 2.0, 6: 1.135}.get(ntype, 1.0)
    recs = [parse(l) for l in lines if not l.startswith('%') and fields_ok(nfields(l))]
    recs.append(dict(state=255, ch=[0.0] * 8, stime=0, sal=0, temp=0, do=0, depth=0, ptime=0))
    kinds = ['blank', 'sample', 'std1', 'std2', 'ocb', 'ocs']
    avg = {k: [0.0] * 8 for k in kinds}
    prev = 255
    count = 0
    sums = [0.0] * 8
    res = dict(stime=0, ptime=0, sal=0.0, temp=0.0, depth=0.0, path=[0.0, 0.0, 0.0])
    rows = []
    adj, trig = P['adj'], P['trig']
    use1 = not (adj == 1 and trig != 0)
    use2 = not (adj == 0 and trig != 1)

    def conc(m, n):
        B, S, S1, S2, Ob, Os = (avg[k][m] for k in kinds)
        if n != 255:
            Bn, Sn, S1n, S2n, Obn, Osn = (avg[k][n] for k in kinds)
            if abs(Sn) > 1e-11: S = S * Bn / Sn
            if abs(S1n) > 1e-11: S1 = S1 * Bn / S1n
            if abs(S2n) > 1e-11: S2 = S2 * Bn / S2n
            if abs(Osn) > 1e-11: Os = Os * Obn / Osn
        oc = -math.log10(Os / Ob) if (P['oc'] == 1 and Ob > 0 and Os > 0) else 0.0
        if not (B > 0 and S > 0):
            return None
        a = -math.log10(S / B) - oc / factor
        c1, c2 = P['std1_nm'] / 1000.0, P['std2_nm'] / 1000.0
        if adj == 0:
            if not S1 > 0: return None
            return a / -math.log10(S1 / B) * c1
        if adj == 1:
            if not S2 > 0: return None
            return a / -math.log10(S2 / B) * c2
        if not (S1 > 0 and S2 > 0): return None
        A1, A2 = -math.log10(S1 / B), -math.log10(S2 / B)
        D = c1 * c1 + c2 * c2
        if abs(D) <= 1e-11: return None
        slope = (A1 * c1 + A2 * c2) / D
        if abs(slope) <= 1e-11: return None
        return a / slope

    for r in recs:
        s = r['state']
        if s != prev:
            kind, trig_hit = None, False
            if prev == P['blank']: kind, trig_hit = 'blank', trig == 3
            elif prev == P['sample']: kind, trig_hit = 'sample', trig == 2
            elif use1 and prev == P['std1']: kind, trig_hit = 'std1', trig == 0
            elif use2 and prev == P['std2']: kind, trig_hit = 'std2', trig == 1
            elif P['oc'] and prev == P['ocb']: kind = 'ocb'
            elif P['oc'] and prev == P['ocs']: kind = 'ocs'
            if kind and count > 0:
                avg[kind] = [x / count for x in sums]
            if trig_hit:
                for k in range(3):
                    v = conc(P['meas'][k], P['mon'][k])
                    if v is not None:
                        res['path'][k] = f32(v)
                rows.append([ftime(res['ptime']), ftime(res['stime'])] +
                            [real("%.3f", x) for x in res['path']] +
                            [real("%.2f", f32(res['depth'])), real("%.3f", f32(res['sal'])), real("%.3f", f32(res['temp']))])
            if s == P['intake']:
                res = dict(stime=r['stime'], ptime=r['ptime'], sal=r['sal'], temp=r['temp'], depth=r['depth'],
                           path=[0.0, 0.0, 0.0])
            if s in (P['blank'], P['sample'], P['std1'], P['std2'], P['ocb'], P['ocs']):
                sums = [0.0] * 8
                count = 0
        count += 1
        sums = [a + b for a, b in zip(sums, r['ch'])]
        prev = s
    return rows

def write(name, lines):
    with open(name, "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")

COUNTER = "%Counter,State,Ch0,Ch1,Ch2,Ch3,Ch4,Ch5,Ch6,Ch7,Aux1,Aux2,Aux3,Aux4,Time,Salinity,Temperature,Oxygen,Depth,PlatformTime"

def nitrate():
    head = [
        "%RIVULET.HEADER_START",
        "%RIVULET.CORE.SENSOR_NAME=NO3-Alpha",
        "%RIVULET.CHEMISTRY.TYPE=1",
        "%RIVULET.CHEMISTRY.SENSOR_VERSION=0",
        "%RIVULET.CHEMISTRY.MEASUREMENT_CHANNEL_MEDIUM=0",
        "%RIVULET.CHEMISTRY.MONITORING_CHANNEL_MEDIUM=255",
        "%RIVULET.CHEMISTRY.MEASUREMENT_CHANNEL_SHORT=1",
        "%RIVULET.CHEMISTRY.MONITORING_CHANNEL_SHORT=3",
        "%RIVULET.CHEMISTRY.MEASUREMENT_CHANNEL_LONG=2",
        "%RIVULET.CHEMISTRY.MONITORING_CHANNEL_LONG=255",
        "%RIVULET.CHEMISTRY.OUTPUT_CHANNEL_SELECTION=0",
        "%RIVULET.CHEMISTRY.SAMPLE_INTAKE_STATE=1",
        "%RIVULET.CHEMISTRY.BLANK_MEASUREMENT_STATE=2",
        "%RIVULET.CHEMISTRY.STANDARD1_MEASUREMENT_STATE=3",
        "%RIVULET.CHEMISTRY.SAMPLE_MEASUREMENT_STATE=4",
        "%RIVULET.CHEMISTRY.STANDARD2_MEASUREMENT_STATE=5",
        "%RIVULET.CHEMISTRY.STANDARD1_CONCENTRATION=4.35",
        "%RIVULET.CHEMISTRY.STANDARD2_CONCENTRATION=20",
        "%RIVULET.CHEMISTRY.STANDARD_ADJUSTMENT=0",
        "%RIVULET.CHEMISTRY.PROCESSING_TRIGGER=2",
        "%RIVULET.CHEMISTRY.ENABLE_OPTICAL_CORRECTION=0",
        "%RIVULET.HEADER_END",
        "% processed by nothing yet",
        COUNTER,
        "%RIVULET.CHEMISTRY.OUTPUT_CHANNEL_SELECTION=2",
    ]
    body = []
    n = 0
    for cyc in range(2):
        t0 = 1700000000 + cyc * 600
        meta = dict(sal=35.125 + cyc * 0.25, temp=12.5 - cyc, do=5.5, depth=100.25 + cyc * 10, ptime=t0 + 5)
        def add(state, ch, **kw):
            nonlocal n
            n += 1
            m = dict(meta)
            m.update(kw)
            body.append(rec20(n, state, ch, t0 + n, **m))
        for i in range(2): add(1, [0.1 * i, 0, 0, 0, 0, 0, 0, 0])
        for i in range(3): add(2, [2.0 + 0.01 * i, 1.8 - 0.01 * i, 2.2, 3.0 + 0.02 * i, 0, 0.5, 0, 0])
        for i in range(3): add(3, [1.6 + 0.005 * i, 1.5, 1.9 - 0.01 * i, 2.95, 0, 0, 0, 0])
        if cyc == 0:
            # 17 fields: not a nutrient record, or it would pull the standard's average down
            body.append(rec15(n, 3, [0.1] * 8, t0 + n) + ",1.0,2.0")
            # a blank before a comma ends the record after one field
            body.append("99 ,3,0.1,0.1,0.1,0.1,0,0,0,0,0,0,0,0,0")
        for i in range(4):
            add(4, [1.7 - 0.02 * cyc + 0.003 * i, 1.45 + 0.01 * i, 1.85, 2.9 - 0.01 * i, 0, 0, 0, 0])
        if cyc == 0:
            for i in range(2): add(0, [0, 0, 0, 0, 0, 0, 0, 0])
    # blanks before numbers are allowed
    body = [("  " + l.replace(",", ", ", 3)) if i == 5 else l for i, l in enumerate(body)]
    lines = head + body
    write("nutrient_nitrate.csv", lines)
    P = dict(adj=0, trig=2, oc=0, intake=1, blank=2, std1=3, sample=4, std2=5, ocb=0, ocs=0,
             std1_nm=4350, std2_nm=20000, meas=[0, 1, 2], mon=[255, 3, 255])
    return nutrient_expected(lines, 1, P, lambda k: k in (15, 20))

def iron_legacy():
    head = [
        "%RIVULET.HEADER_START",
        "%RIVULET.CHEMISTRY.TYPE=6",
        "%RIVULET.CHEMISTRY.INPUT_CHANNEL=1",
        "%RIVULET.CHEMISTRY.ENABLE_DRIFT_CORRECTION_STATE=1",
        "%RIVULET.CHEMISTRY.DRIFT_MONITORING_CHANNEL=4",
        "%RIVULET.CHEMISTRY.SAMPLE_INTAKE_STATE=10",
        "%RIVULET.CHEMISTRY.SAMPLE_MEASUREMENT_STATE=12",
        "%RIVULET.CHEMISTRY.BLANK_MEASUREMENT_STATE=13",
        "%RIVULET.CHEMISTRY.STANDARD1_MEASUREMENT_STATE=14",
        "%RIVULET.CHEMISTRY.STANDARD2_MEASUREMENT_STATE=15",
        "%RIVULET.CHEMISTRY.STANDARD1_CONCENTRATION=2.5",
        "%RIVULET.CHEMISTRY.STANDARD2_CONCENTRATION=12.3456",
        "%RIVULET.CHEMISTRY.STANDARD_ADJUSTMENT=2",
        "%RIVULET.CHEMISTRY.PROCESSING_TRIGGER=3",
        "%RIVULET.CHEMISTRY.ENABLE_OPTICAL_CORRECTION=1",
        "%RIVULET.CHEMISTRY.OC_SAMPLE_MEASUREMENT_STATE=16",
        "%RIVULET.CHEMISTRY.OC_BLANK_MEASUREMENT_STATE=17",
        COUNTER,
    ]
    body = []
    n = 0
    for cyc in range(2):
        t0 = 1710000000 + cyc * 900
        def add(state, ch):
            nonlocal n
            n += 1
            body.append(rec15(n, state, ch, t0 + n))
        add(10, [0] * 8)
        for i in range(2): add(14, [1.9, 1.2 + 0.01 * i, 2.0, 0, 2.5 + 0.01 * i, 0, 0, 0])
        for i in range(2): add(15, [1.8, 0.9 - 0.01 * i, 1.9, 0, 2.45, 0, 0, 0])
        for i in range(2): add(17, [2.1, 2.0, 2.05, 0, 2.6, 0, 0, 0])
        for i in range(2): add(16, [2.0, 1.9 - 0.02 * cyc, 2.0, 0, 2.55 - 0.01 * i, 0, 0, 0])
        for i in range(3): add(12, [1.95, 1.4 - 0.05 * cyc + 0.002 * i, 1.98, 0, 2.4 + 0.01 * i, 0, 0, 0])
        for i in range(3): add(13, [2.05, 1.75 + 0.01 * i, 2.1, 0, 2.62, 0, 0, 0])
        add(11, [0] * 8)
    lines = head + body
    write("nutrient_iron_legacy.csv", lines)
    P = dict(adj=2, trig=3, oc=1, intake=10, blank=13, std1=14, sample=12, std2=15, ocb=17, ocs=16,
             std1_nm=2500, std2_nm=12345, meas=[0, 1, 2], mon=[255, 4, 255])
    return nutrient_expected(lines, 6, P, lambda k: k in (15, 20))

# ---------------------------------------------------------------------------------------------
# pH
def ph_from_ratio(scale, offset, S, r, t):
    T = t + 273.15
    R = scale * r + offset
    k = (S - 35) * 0.00010436 + (T * 0.000260262 - 0.020813)
    d = 1 - k * R
    if abs(d) <= 1e-11: return None
    e1 = T * 4.5174e-05 - 0.007762
    z = (R - e1) / d
    if z <= 1e-11: return None
    return ((44.493382 - 0.052711 * S) * math.log(T) + (7229.23864 - 7.098137 * S - 0.057034 * S * S) / T +
            (0.315971 * S - 246.64209 + 0.00028855 * S * S) - 0.0781344 * T + math.log10(z))

def ph_expected(lines, P, therm):
    recs = [parse(l) for l in lines if not l.startswith('%') and nfields(l) == 20]
    recs.append(dict(state=255, ch=[0.0] * 8, stime=0, sal=0, temp=0, do=0, depth=0, ptime=0))
    start = P['bstart'] * 1000 // P['interval']
    end = P['bend'] * 1000 // P['interval']
    w = end - start + 1
    prev, idx = 255, 0
    rows, logs = [], []
    res = None
    M = None

    def close():
        logs.append("num samples = %d" % M['win'][0])
        n, sx2, sx3, sx4, sxy, sx2y, st = M['win']
        if n <= 10:
            logs.append("Too few samples for regression (%u<=%u)" % (n, 10))
            return
        det = sx4 * sx2 - sx3 * sx3
        r = (sxy * sx4 - sx2y * sx3) / det
        tm = st / n
        ph = ph_from_ratio(P['rscale'], P['roffset'], f32(res['sal']), r, tm)
        logs.append("time=%u,pH=%f" % (res['stime'], ph))
        phc = ph + (f32(res['temp']) - tm) * P['dphdt']
        radj = P['rscale'] * r + P['roffset']
        rows.append([ftime(res['stime']), real("%.3f", phc), real("%.4f", r), real("%.4f", radj), real("%.3f", tm),
                     real("%.3f", f32(res['sal'])), real("%.3f", f32(res['temp'])), real("%.3f", f32(res['do']))])

    for r in recs:
        s = r['state']
        if s != prev:
            if prev == P['meas']:
                close()
            if s == P['intake']:
                res = r
            if s == P['meas']:
                M = dict(ref434=0.0, ref578=0.0, peak=None, start=None, end=None, run=[0, 0, 0, 0, 0, 0, 0],
                         win=[0, 0, 0, 0, 0, 0, 0])
                idx = 0
        if s == P['meas']:
            i434, i578 = r['ch'][P['c434']], r['ch'][P['c578']]
            t = sum(therm[k][1] * (therm[k][0][0] * v ** 3 + therm[k][0][1] * v ** 2 + therm[k][0][2] * v + therm[k][0][3])
                    for k, v in ((0, r['ch'][therm[0][2]]), (1, r['ch'][therm[1][2]])))
            if start <= idx <= end:
                M['ref434'] += i434 / w
                M['ref578'] += i578 / w
            elif idx > end and min(M['ref434'], M['ref578'], i434, i578) > 1e-11:
                x, y = -math.log10(i434 / M['ref434']), -math.log10(i578 / M['ref578'])
                c = (idx, x, y, t)
                acc = True
                if M['run'][0] == 0 or y > M['peak'][2]:
                    M['peak'] = M['start'] = M['end'] = c
                    M['run'] = [0, 0, 0, 0, 0, 0, 0]
                elif abs(y - P['amax']) < abs(M['start'][2] - P['amax']):
                    M['start'] = M['end'] = c
                    M['run'] = [0, 0, 0, 0, 0, 0, 0]
                elif abs(x - P['amin']) < abs(M['end'][1] - P['amin']):
                    M['end'] = c
                else:
                    acc = False
                ru = M['run']
                M['run'] = [ru[0] + 1, ru[1] + x * x, ru[2] + x ** 3, ru[3] + x ** 4, ru[4] + x * y, ru[5] + x * x * y, ru[6] + t]
                if acc:
                    M['win'] = list(M['run'])
        idx += 1
        prev = s
    return rows, logs

def ph():
    head = [
        "%RIVULET.HEADER_START",
        "%RIVULET.CHEMISTRY.TYPE=4",
        "%RIVULET.CHEMISTRY.SAMPLE_INTERVAL=1000",
        "%RIVULET.CHEMISTRY.INPUT_CHANNEL_434=1",
        "%RIVULET.CHEMISTRY.INPUT_CHANNEL_578=2",
        "%RIVULET.CHEMISTRY.SAMPLE_INTAKE_STATE=3",
        "%RIVULET.CHEMISTRY.SAMPLE_MEASUREMENT_STATE=4",
        "%RIVULET.CHEMISTRY.BLANK_START_OFFSET=2",
        "%RIVULET.CHEMISTRY.BLANK_END_OFFSET=4",
        "%RIVULET.CHEMISTRY.ABSORBANCE_MIN_434=0.15",
        "%RIVULET.CHEMISTRY.ABSORBANCE_MAX_578=0.5",
        "%RIVULET.CHEMISTRY.DPH_BY_DT=-0.015",
        "%RIVULET.CHEMISTRY.R_ADJUSTMENT_OFFSET=0.001",
        "%RIVULET.CHEMISTRY.T1_ADJUSTMENT_SCALE=0.5",
        "%RIVULET.CHEMISTRY.T2_ADJUSTMENT_SCALE=0.5",
        "%RIVULET.CHEMISTRY.THERMISTOR_INPUT_CHANNEL.0=5",
        "%RIVULET.CHEMISTRY.THERMISTOR_CAL_A.0=0",
        "%RIVULET.CHEMISTRY.THERMISTOR_CAL_B.0=0.5",
        "%RIVULET.CHEMISTRY.THERMISTOR_CAL_C.0=-10",
        "%RIVULET.CHEMISTRY.THERMISTOR_CAL_D.0=40",
        "%RIVULET.CHEMISTRY.THERMISTOR_INPUT_CHANNEL.1=6",
        "%RIVULET.CHEMISTRY.THERMISTOR_CAL_A.1=0.25",
        "%RIVULET.CHEMISTRY.THERMISTOR_CAL_B.1=0",
        "%RIVULET.CHEMISTRY.THERMISTOR_CAL_C.1=-8",
        "%RIVULET.CHEMISTRY.THERMISTOR_CAL_D.1=36",
        "%RIVULET.HEADER_END",
        COUNTER,
    ]
    body = []
    n = 0
    for cyc, npts in ((0, 40), (1, 12)):
        t0 = 1720000000 + cyc * 1200
        meta = dict(sal=34.75 + cyc, temp=18.5 - cyc * 2, do=6.125, depth=5.0, ptime=t0)
        def add(state, ch):
            nonlocal n
            n += 1
            body.append(rec20(n, state, ch, t0 + n, **meta))
        for i in range(2): add(3, [0] * 8)
        ref434, ref578 = 2.4, 2.1
        # blank: indices 0..6 (window 2..4)
        for i in range(7):
            add(4, [0, ref434 + 0.002 * (i % 3), ref578 - 0.001 * (i % 2), 0, 0, 2.2 + 0.01 * i, 2.0 - 0.005 * i, 0])
        for k in range(npts):
            # a dye plug: 578 nm absorbance peaks near k = 6, 434 nm falls slowly through its target
            c = math.exp(-((k - 6) / 24.0) ** 2)
            x = 0.6 * c
            y = 1.1 * x + 0.15 * x * x + 0.002 * math.sin(3 * k)
            if cyc == 1:
                # a short plug: the window cannot hold 11 points
                y = 0.9 - 0.08 * k
                x = 0.3 - 0.02 * k
            add(4, [0, ref434 * 10 ** -x, ref578 * 10 ** -y, 0, 0, 2.2 + 0.01 * k, 2.0 - 0.005 * k, 0])
            if k == 20 and cyc == 0:
                body.append(rec15(n, 4, [0, 0.01, 0.01, 0, 0, 0, 0, 0], t0 + n))  # 15 fields: not a pH record
        for i in range(2): add(0, [0] * 8)
        if cyc == 0:
            # keys after the column heading still count for pH
            body.append("%RIVULET.CHEMISTRY.DPH_BY_DT=-0.02")
    lines = head + body
    write("ph.csv", lines)
    P = dict(interval=1000, bstart=2, bend=4, intake=3, meas=4, c434=1, c578=2, amin=f32(0.15), amax=f32(0.5),
             dphdt=f32(-0.02), rscale=1.0, roffset=f32(0.001))
    therm = [((f32(0), f32(0.5), f32(-10), f32(40)), 0.5, 5), ((f32(0.25), f32(0), f32(-8), f32(36)), 0.5, 6)]
    return ph_expected(lines, P, therm)

# ---------------------------------------------------------------------------------------------
# TA
def ta():
    head = [
        "%RIVULET.HEADER_START",
        "%RIVULET.CHEMISTRY.TYPE=7",
        "%RIVULET.CHEMISTRY.MEASUREMENT_CHANNEL=3",
        "%RIVULET.CHEMISTRY.MONITORING_CHANNEL_LED1=0",
        "%RIVULET.CHEMISTRY.MONITORING_CHANNEL_LED2=0",
        "%RIVULET.CHEMISTRY.SAMPLE_INTAKE_STATE=1",
        "%RIVULET.CHEMISTRY.BLANK_MEASUREMENT_STATE_LED1=2",
        "%RIVULET.CHEMISTRY.BLANK_MEASUREMENT_STATE_LED2=3",
        "%RIVULET.CHEMISTRY.SAMPLE_MEASUREMENT_STATE_LED1=4",
        "%RIVULET.CHEMISTRY.SAMPLE_MEASUREMENT_STATE_LED2=5",
        "%RIVULET.CHEMISTRY.PROCESSING_TRIGGER=3",
        "%RIVULET.CHEMISTRY.CT=0.0125",
        "%RIVULET.CHEMISTRY.ACID_MOLARITY=0.0215",
        "%RIVULET.CHEMISTRY.pKa=4.2",
        "%RIVULET.CHEMISTRY.e1=0.0043",
        "%RIVULET.CHEMISTRY.e2=2.3",
        "%RIVULET.CHEMISTRY.e3=0.045",
        "%RIVULET.CHEMISTRY.THERMISTOR_INPUT_CHANNEL.0=6",
        "%RIVULET.CHEMISTRY.THERMISTOR_CAL_C.0=-10",
        "%RIVULET.CHEMISTRY.THERMISTOR_CAL_D.0=45",
        "%RIVULET.CHEMISTRY.THERMISTOR_INPUT_CHANNEL.1=7",
        "%RIVULET.CHEMISTRY.THERMISTOR_CAL_C.1=-9",
        "%RIVULET.CHEMISTRY.THERMISTOR_CAL_D.1=42",
        "%RIVULET.HEADER_END",
        COUNTER,
    ]
    body = []
    n = 0
    levels = {2: 2.5, 3: 2.2, 4: 1.1, 5: 1.5}
    for cyc in range(2):
        t0 = 1730000000 + cyc * 300
        def add(state, v3, v6, v7):
            nonlocal n
            n += 1
            # 17 fields: TA takes the first 15
            body.append(rec15(n, state, [0, 0, 0, v3, 0, 0, v6, v7], t0 + n) + ",35.0,20.0")
        for i in range(2): add(1, 0, 2.0, 2.0)
        for st in (2, 3, 4, 5):
            for i in range(3):
                add(st, levels[st] - 0.1 * cyc * (st >= 4) + 0.004 * i, 2.0 + 0.01 * i + 0.05 * cyc, 2.1 - 0.01 * i)
        add(0, 0, 0, 0)
    lines = head + body
    write("ta.csv", lines)
    # expected
    recs = [parse(l) for l in lines if not l.startswith('%') and nfields(l) >= 15] + [dict(state=255, ch=[0.0] * 8, stime=0)]
    prev, count, s_, t1s, t2s = 255, 0, 0.0, 0.0, 0.0
    av = {2: 0.0, 3: 0.0, 4: 0.0, 5: 0.0}
    t1 = t2 = 0.0
    rows, stime = [], 0
    Ct, acid, pKa, e1, e2, e3 = (f32(v) for v in (0.0125, 0.0215, 4.2, 0.0043, 2.3, 0.045))
    for r in recs:
        s = r['state']
        if s != prev:
            if prev in av:
                if count > 0:
                    av[prev] = s_ / count
                    t1, t2 = t1s / count, t2s / count
                if prev == 5:
                    A1 = -math.log10(av[4] / av[2])
                    A2 = -math.log10(av[5] / av[3])
                    T = 0.5 * t1 + 0.5 * t2
                    R = (A2 / A1) * (1 + Ct * (25 - T))
                    phv = pKa + math.log10((R - e1) / (e2 - R * e3))
                    H = 10 ** -phv
                    TA = (acid - 9.819 * H) / 8.819 * 1000000
                    rows.append([ftime(stime), real("%.3f", TA), real("%.6f", f32(A1)), real("%.6f", f32(A2)),
                                 real("%.6f", f32(T))])
            if s == 1:
                stime = r['stime']
            if s in av:
                s_, t1s, t2s, count = 0.0, 0.0, 0.0, 0
        count += 1
        s_ += r['ch'][3]
        t1s += f32(-10) * r['ch'][6] + f32(45)
        t2s += f32(-9) * r['ch'][7] + f32(42)
        prev = s
    return rows

# ---------------------------------------------------------------------------------------------
# DIC
def dic():
    head = [
        "%RIVULET.HEADER_START",
        "%RIVULET.CHEMISTRY.TYPE=8",
        "%RIVULET.CHEMISTRY.INLET.0.TYPE=1",
        "%RIVULET.CHEMISTRY.INLET.0.INTAKE_STATE=1",
        "%RIVULET.CHEMISTRY.INLET.0.MEASUREMENT_STATE=2",
        "%RIVULET.CHEMISTRY.INLET.1.TYPE=2",
        "%RIVULET.CHEMISTRY.INLET.1.MEASUREMENT_STATE=3",
        "%RIVULET.CHEMISTRY.INLET.1.CRM_VALUE=2015.5",
        "%RIVULET.CHEMISTRY.INLET.2.TYPE=0",
        "%RIVULET.CHEMISTRY.INLET.3.TYPE=1",
        "%RIVULET.CHEMISTRY.INLET.3.MEASUREMENT_STATE=0",
        "%RIVULET.CHEMISTRY.THERMISTOR_INPUT_CHANNEL.0=4",
        "%RIVULET.CHEMISTRY.THERMISTOR_CAL_C.0=-12",
        "%RIVULET.CHEMISTRY.THERMISTOR_CAL_D.0=50",
        "%RIVULET.HEADER_END",
        COUNTER,
    ]
    body = []
    n = 0
    t0 = 1740000000
    def add(state, v0, v4):
        nonlocal n
        n += 1
        body.append(rec15(n, state, [v0, 0, 0, 0, v4, 0, 0, 0], t0 + n))
    def window(state, count, base, height, v4):
        for k in range(count):
            dip = -0.05 if k == 2 else 0.0
            add(state, base + dip + height * (1 - math.exp(-k / 6.0)) + 0.001 * (k % 4), v4 - 0.001 * k)
    # a sample before any CRM: bad
    add(1, 0, 2.5); window(2, 10, 1.0, 0.3, 2.6); add(0, 0, 0)
    # the CRM: 45 values
    window(3, 45, 1.0, 0.5, 2.55); add(0, 0, 0)
    # samples: 20 and 45 values
    add(1, 0, 2.5); window(2, 20, 1.0, 0.42, 2.62); add(0, 0, 0)
    add(1, 0, 2.5); window(2, 45, 1.02, 0.47, 2.58)
    lines = head + body
    write("dic.csv", lines)
    recs = [parse(l) for l in lines if not l.startswith('%') and nfields(l) >= 15] + [dict(state=255, ch=[0.0] * 8, stime=0)]
    prev = 255
    vals, temp = [], 0.0
    crm_step, crm_ok = 0.0, False
    crm_value = f32(2015.5)
    rows, stime = [], 0
    for r in recs:
        s = r['state']
        if s != prev:
            if prev in (2, 3) and vals:
                mean = sum(vals[-30:]) / len(vals[-30:])
                step = mean - min(vals)
                if prev == 2:
                    if crm_ok and abs(crm_step) > 1e-11:
                        d = step / crm_step * crm_value
                        rows.append([ftime(stime), "2", real("%.3f", d), real("%.3f", f32(step)), real("%.3f", f32(crm_step)),
                                     real("%.3f", f32(temp)), "good"])
                    else:
                        rows.append([ftime(stime), "0", "0.000", "0.000", "0.000", "0.000", "bad"])
                else:
                    crm_step, crm_ok = step, True
            if s == 1:
                stime = r['stime']
            if s in (2, 3):
                vals, temp = [], 0.0
        if s in (2, 3):
            vals.append(r['ch'][0])
            temp = f32(-12) * r['ch'][4] + f32(50)
        prev = s
    return rows

NUTRIENT_HEAD = "Time (platform),Time (sensor),%s (Medium.uM),%s (Short.uM),%s (Long.uM),Depth (m),S (PSU),T (degC)"

def write_expected(name, heading, rows, columns):
    """The processed output file a Save writes: headings, then rows, the first `columns` cells."""
    write(name, [heading] + [",".join(r[:columns]) for r in rows])

if __name__ == "__main__":
    nitrate_rows, iron_rows, ta_rows, dic_rows = nitrate(), iron_legacy(), ta(), dic()
    ph_rows, ph_logs = ph()
    write_expected("nutrient_nitrate.expected.csv", NUTRIENT_HEAD % (("Nitrate",) * 3), nitrate_rows, 8)
    write_expected("nutrient_iron_legacy.expected.csv", NUTRIENT_HEAD % (("Iron",) * 3), iron_rows, 8)
    write_expected("ph.expected.csv",
                   "Time (platform),pH,r,r (adjusted),T (thermistor),S (PSU),T (degC),DO (ml/l)", ph_rows, 8)
    write_expected("ta.expected.csv", "Time (platform),TA (uM),Absorbance LED1,Absorbance LED2", ta_rows, 4)
    write_expected("dic.expected.csv", "Time (platform),Meas State,DIC (umol/kg),Sample Step (V)", dic_rows, 4)
    for name, rows in (("nitrate", nitrate_rows), ("iron legacy", iron_rows), ("ta", ta_rows), ("dic", dic_rows),
                       ("ph", ph_rows)):
        print("==", name)
        for r in rows:
            print(",".join(r))
    for l in ph_logs:
        print("log:", l)
