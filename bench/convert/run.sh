#!/usr/bin/env bash
# Whole-conversion timings of kelvo-convert-bench next to peer tools.
#
#   bench/convert/run.sh [sample count]        (default 10000000)
#
# Generates that many random complex float32 samples as an IQBin file in a
# temporary folder, then runs each conversion as a whole process under
# /usr/bin/time and prints wall time and peak resident memory per run.
#
# Environment: KELVO_CONVERT_BENCH  the tool (default: build/bench/kelvo-convert-bench)
#              PYTHON               the Python with numpy, scipy, pandas and h5py (default /usr/bin/python3)
#
# Each format adds its own conversions and peers in the section marked for it
# below, using `run <label> <command...>`; files go into "$work".
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
count="${1:-10000000}"
bench="${KELVO_CONVERT_BENCH:-$root/build/bench/kelvo-convert-bench}"
python="${PYTHON:-/usr/bin/python3}"

if [[ ! -x "$bench" ]]; then
  echo "kelvo-convert-bench not found at $bench (build it, or set KELVO_CONVERT_BENCH)" >&2
  exit 1
fi
if [[ ! "$count" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [sample count]" >&2
  exit 2
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

rows=()
# run LABEL COMMAND...: times the command as a whole process; its output is discarded.
run() {
  local label="$1"
  shift
  if /usr/bin/time -f "%e s %M KB" -o "$work/time" "$@" >"$work/run.log" 2>&1; then
    rows+=("$(printf '%-58s %s' "$label" "$(tail -n 1 "$work/time")")")
  else
    rows+=("$(printf '%-58s FAILED: %s' "$label" "$(tail -n 1 "$work/run.log")")")
  fi
}

# check LABEL FILE-A FILE-B: notes whether two outputs are byte-identical.
checks=()
check() {
  if cmp -s "$2" "$3"; then
    checks+=("same bytes: $1")
  else
    checks+=("DIFFERENT:  $1")
  fi
}

# ---- input: random complex float32 samples as a version-2 IQBin file ----------
"$python" "$root/bench/convert/make_input.py" "$count" "$work/input.iqbin"
data_mb=$(( (count * 8 + 500000) / 1000000 ))

# The peers of the binary conversions: a bare C loop that reads the input into
# a fresh buffer and writes it out, and numpy fromfile/tofile of the same bytes.
cc -O2 -o "$work/bare_copy" "$root/bench/convert/bare_copy.c"
# binary_peers PREFIX INPUT: adds the two peer rows for copying INPUT.
binary_peers() {
  run "$1 bare C read/write loop" "$work/bare_copy" "$2" "$work/bare.out"
  run "$1 numpy.fromfile/tofile" "$python" -c \
    'import sys, numpy as np; np.fromfile(sys.argv[1], dtype=np.uint8).tofile(sys.argv[2])' "$2" "$work/numpy.out"
  rm -f "$work/bare.out" "$work/numpy.out"
}
echo "samples: $count ($data_mb MB of sample data; memory goal: data + 32 MB = $(( data_mb + 32 )) MB)"

# ---- IQBin and IQTxt ----------------------------------------------------------
run "IQBin -> IQBin  kelvo" "$bench" iqbin "$work/input.iqbin" iqbin "$work/kelvo.iqbin"
run "IQBin -> IQBin  cp" cp "$work/input.iqbin" "$work/cp.iqbin"
run "IQBin -> IQBin  numpy.fromfile/tofile" "$python" - "$work/input.iqbin" "$work/numpy.iqbin" <<'EOF'
import sys
import numpy as np
with open(sys.argv[1], "rb") as f:
    header = f.read(1056)
    data = np.fromfile(f, dtype="<f4")
with open(sys.argv[2], "wb") as f:
    f.write(header)
    data.tofile(f)
EOF
check "IQBin -> IQBin kelvo and input" "$work/input.iqbin" "$work/kelvo.iqbin"
binary_peers "IQBin -> IQBin " "$work/input.iqbin"

run "IQBin -> IQTxt  kelvo" "$bench" iqbin "$work/input.iqbin" iqtxt "$work/kelvo.iqtxt"
run "IQBin -> IQTxt  numpy.savetxt (%.6e, CR LF)" "$python" - "$work/input.iqbin" "$work/numpy.iqtxt" <<'EOF'
import struct, sys
import numpy as np
with open(sys.argv[1], "rb") as f:
    _, n, rate, _, center = struct.unpack("<iiddd", f.read(32))
    f.seek(1056)
    data = np.fromfile(f, dtype="<f4", count=2 * n).reshape(-1, 2)
header = "IQTxt v1\r\nNumSamples %12d\r\nSampleRate %.3f\r\nCenterFreq %.3f" % (n, rate, center)
np.savetxt(sys.argv[2], data, fmt="%.6e", delimiter=" ", newline="\r\n", header=header, comments="")
EOF
check "IQTxt kelvo and numpy.savetxt" "$work/kelvo.iqtxt" "$work/numpy.iqtxt"

run "IQTxt -> IQBin  kelvo" "$bench" iqtxt "$work/kelvo.iqtxt" iqbin "$work/from-text.iqbin"
# The peers below only read; this row leaves out the cost of storing the output.
run "IQTxt read      kelvo (no output)" "$bench" iqtxt "$work/kelvo.iqtxt" none -
run "IQTxt read      pandas.read_csv (C engine)" "$python" - "$work/kelvo.iqtxt" <<'EOF'
import sys
import numpy as np
import pandas as pd
frame = pd.read_csv(sys.argv[1], sep=" ", header=None, skiprows=4, engine="c", dtype=np.float32)
assert frame.shape[1] == 2
EOF
run "IQTxt read      numpy.loadtxt" "$python" - "$work/kelvo.iqtxt" <<'EOF'
import sys
import numpy as np
data = np.loadtxt(sys.argv[1], skiprows=4, dtype=np.float32)
assert data.shape[1] == 2
EOF

# ---- generic text / CSV (txt-time-iq, txt-iq, csv) ----------------------------
# Writing: "Time I Q" text (%.9E time, %f I and Q, tab-separated, heading line)
# beside numpy.savetxt with the same formats; "Time,I,Q" CSV and "I Q" text.
# Reading: the CSV the tool wrote (and the tab-separated text) beside pandas and
# numpy. The reader passes over the file twice (rows, then samples).
run "IQBin -> Time I Q text  kelvo" "$bench" iqbin "$work/input.iqbin" txt-time-iq "$work/kelvo-time-iq.txt"
run "IQBin -> Time I Q text  numpy.savetxt (%.9E %f %f, CR LF)" "$python" - "$work/input.iqbin" "$work/numpy-time-iq.txt" <<'EOF'
import struct, sys
import numpy as np
with open(sys.argv[1], "rb") as f:
    _, n, rate, start, _ = struct.unpack("<iiddd", f.read(32))
    f.seek(1056)
    data = np.fromfile(f, dtype="<f4", count=2 * n).reshape(-1, 2)
columns = np.empty((n, 3))
columns[:, 0] = np.arange(n) * (1.0 / rate) + start
columns[:, 1:] = data
np.savetxt(sys.argv[2], columns, fmt="%.9E\t%f\t%f", newline="\r\n", header="Time (sec)\tI\tQ", comments="")
EOF
check "Time I Q text kelvo and numpy.savetxt" "$work/kelvo-time-iq.txt" "$work/numpy-time-iq.txt"
rm -f "$work/numpy-time-iq.txt"
run "IQBin -> Time,I,Q csv   kelvo" "$bench" iqbin "$work/input.iqbin" csv "$work/kelvo.csv"
run "IQBin -> I Q text       kelvo" "$bench" iqbin "$work/input.iqbin" txt-iq "$work/kelvo-iq.txt"
rm -f "$work/kelvo-iq.txt"

run "Time,I,Q csv -> IQBin   kelvo" "$bench" csv "$work/kelvo.csv" iqbin "$work/from-csv.iqbin"
run "Time,I,Q csv read       pandas.read_csv (C engine)" "$python" - "$work/kelvo.csv" <<'EOF'
import sys
import pandas as pd
frame = pd.read_csv(sys.argv[1], sep=",", header=0, engine="c")
assert frame.shape[1] == 3
EOF
run "Time,I,Q csv read       numpy.loadtxt" "$python" - "$work/kelvo.csv" <<'EOF'
import sys
import numpy as np
data = np.loadtxt(sys.argv[1], delimiter=",", skiprows=1)
assert data.shape[1] == 3
EOF
run "Time I Q text -> IQBin  kelvo" "$bench" txt-time-iq "$work/kelvo-time-iq.txt" iqbin "$work/from-time-iq.iqbin"
check "IQBin from csv and from Time I Q text" "$work/from-csv.iqbin" "$work/from-time-iq.iqbin"

# ---- VSA text (vsa-agilent, vsa-adi) -------------------------------------------
run "IQBin -> Agilent VSA  kelvo" "$bench" iqbin "$work/input.iqbin" vsa-agilent "$work/kelvo-agilent.txt"
run "IQBin -> Agilent VSA  numpy.savetxt (%e, tab, CR LF)" "$python" - "$work/input.iqbin" "$work/numpy-agilent.txt" <<'EOF'
import struct, sys
import numpy as np
with open(sys.argv[1], "rb") as f:
    _, n, rate, _, center = struct.unpack("<iiddd", f.read(32))
    f.seek(1056)
    data = np.fromfile(f, dtype="<f4", count=2 * n).reshape(-1, 2)
header = ("InputZoom\tTRUE\r\nInputCenter\t%.1f\r\nXDelta\t%.9E\r\nXDomain\t2\r\nXUnit\tSec\r\n"
          "FreqValidMax\t%.1f\r\nFreqValidMin\t%.1f\r\nXStart\t0.0\r\nY"
          % (center, 1.0 / rate, center + rate * 0.5, center - rate * 0.5))
np.savetxt(sys.argv[2], data, fmt="%e", delimiter="\t", newline="\r\n", header=header, comments="")
EOF
check "Agilent VSA kelvo and numpy.savetxt" "$work/kelvo-agilent.txt" "$work/numpy-agilent.txt"

run "Agilent VSA -> IQBin  kelvo" "$bench" vsa-agilent "$work/kelvo-agilent.txt" iqbin "$work/from-agilent.iqbin"
run "Agilent VSA read      pandas.read_csv (C engine)" "$python" - "$work/kelvo-agilent.txt" <<'EOF'
import sys
import numpy as np
import pandas as pd
frame = pd.read_csv(sys.argv[1], sep="\t", header=None, skiprows=9, engine="c", dtype=np.float32)
assert frame.shape[1] == 2
EOF
run "Agilent VSA read      numpy.loadtxt" "$python" - "$work/kelvo-agilent.txt" <<'EOF'
import sys
import numpy as np
data = np.loadtxt(sys.argv[1], skiprows=9, dtype=np.float32)
assert data.shape[1] == 2
EOF

run "IQBin -> ADI VSA      kelvo" "$bench" iqbin "$work/input.iqbin" vsa-adi "$work/kelvo-adi.txt"
run "ADI VSA -> IQBin      kelvo" "$bench" vsa-adi "$work/kelvo-adi.txt" iqbin "$work/from-adi.iqbin"

# ---- R&S waveform (wv) ----------------------------------------------------------
# IQBin -> .wv scales to 16-bit integers (4 bytes a sample), .wv -> IQBin back to
# float32; cp copies the same input bytes.
run "IQBin -> wv     kelvo" "$bench" iqbin "$work/input.iqbin" wv "$work/kelvo.wv"
run "IQBin -> wv     cp of the IQBin input" cp "$work/input.iqbin" "$work/cp-input.iqbin"
binary_peers "IQBin -> wv    " "$work/input.iqbin"
run "wv -> IQBin     kelvo" "$bench" wv "$work/kelvo.wv" iqbin "$work/from-wv.iqbin"
run "wv -> IQBin     cp of the wv input" cp "$work/kelvo.wv" "$work/cp.wv"
binary_peers "wv -> IQBin    " "$work/kelvo.wv"

# ---- SIQ (siq) ------------------------------------------------------------------
# IQBin -> SIQ scales to 16-bit integers (a header file and a data file of 4 bytes
# a sample), SIQ -> IQBin back to float32; cp copies the same input bytes.
run "IQBin -> SIQ    kelvo" "$bench" iqbin "$work/input.iqbin" siq "$work/kelvo.siqh"
run "IQBin -> SIQ    cp of the IQBin input" cp "$work/input.iqbin" "$work/cp-siq-input.iqbin"
binary_peers "IQBin -> SIQ   " "$work/input.iqbin"
run "SIQ -> IQBin    kelvo" "$bench" siq "$work/kelvo.siqh" iqbin "$work/from-siq.iqbin"
run "SIQ -> IQBin    cp of the SIQ data file" cp "$work/kelvo.siqd" "$work/cp.siqd"
binary_peers "SIQ -> IQBin   " "$work/kelvo.siqd"
# The 16-bit integers hold each value to within half a step of DataScale.
if "$python" - "$work/input.iqbin" "$work/from-siq.iqbin" <<'EOF'
import sys
import numpy as np
sent = np.fromfile(sys.argv[1], dtype="<f4", offset=1056)
back = np.fromfile(sys.argv[2], dtype="<f4", offset=1056)
step = np.abs(sent).max() / 32767
sys.exit(0 if sent.shape == back.shape and np.abs(sent - back).max() <= 0.51 * step else 1)
EOF
then
  checks+=("within half a step: IQBin -> SIQ -> IQBin kelvo and the input")
else
  checks+=("DIFFERENT:          IQBin -> SIQ -> IQBin kelvo and the input")
fi
rm -f "$work/cp-siq-input.iqbin" "$work/cp.siqd"

# ---- MATLAB (mat) ---------------------------------------------------------------
# IQBin -> .mat writes the system's own layout (int32 KelvoFileFormat and
# NumSamples, double SampleRate, CenterFreq and ValidSpan, an n x 1 complex
# single IQData) as an uncompressed MAT level 5 file; scipy.io.savemat writes the
# same variables. .mat -> IQBin reads the kelvo file back, scipy.io.loadmat the
# same file. mat-wavegen reads a "waveStruct" (complex double waveform, written
# by scipy beforehand) as the engine reads ".mat" input, next to scipy.io.loadmat.
run "IQBin -> mat    kelvo" "$bench" iqbin "$work/input.iqbin" mat "$work/kelvo.mat"
run "IQBin -> mat    scipy.io.savemat" "$python" - "$work/input.iqbin" "$work/scipy.mat" <<'EOF'
import struct, sys
import numpy as np
import scipy.io as sio
with open(sys.argv[1], "rb") as f:
    _, n, rate, _, center = struct.unpack("<iiddd", f.read(32))
    f.seek(1056)
    iq = np.fromfile(f, dtype="<c8", count=n).reshape(n, 1)
sio.savemat(sys.argv[2], {"KelvoFileFormat": np.int32(1), "NumSamples": np.int32(n), "SampleRate": rate,
                          "CenterFreq": center, "ValidSpan": rate, "IQData": iq})
EOF

run "mat -> IQBin    kelvo" "$bench" mat "$work/kelvo.mat" iqbin "$work/from-mat.iqbin"
run "mat -> IQBin    scipy.io.loadmat" "$python" - "$work/kelvo.mat" "$work/scipy-from-mat.iqbin" <<'EOF'
import struct, sys
import numpy as np
import scipy.io as sio
m = sio.loadmat(sys.argv[1])
iq = m["IQData"].reshape(-1)
with open(sys.argv[2], "wb") as f:
    f.write(struct.pack("<iiddd", 2, iq.size, float(m["SampleRate"][0, 0]), 0.0, float(m["CenterFreq"][0, 0])))
    f.write(bytes(1024))
    iq.astype("<c8").tofile(f)
EOF
# samples LABEL FILE-A FILE-B: notes whether two IQBin files hold the same sample bytes.
samples() {
  if cmp -s -i 1056 "$2" "$3"; then
    checks+=("same samples: $1")
  else
    checks+=("DIFFERENT:    $1")
  fi
}
samples "IQBin -> mat -> IQBin kelvo and the input" "$work/input.iqbin" "$work/from-mat.iqbin"
samples "mat -> IQBin kelvo and scipy.io.loadmat" "$work/from-mat.iqbin" "$work/scipy-from-mat.iqbin"

"$python" - "$work/input.iqbin" "$work/wave.mat" <<'EOF'
import struct, sys
import numpy as np
import scipy.io as sio
with open(sys.argv[1], "rb") as f:
    _, n, rate, _, center = struct.unpack("<iiddd", f.read(32))
    f.seek(1056)
    iq = np.fromfile(f, dtype="<c8", count=n).reshape(n, 1)
sio.savemat(sys.argv[2], {"waveStruct": {"Fs": rate, "waveform": iq.astype(np.complex128)}})
EOF
run "mat (waveStruct) -> IQBin  kelvo mat-wavegen" "$bench" mat-wavegen "$work/wave.mat" iqbin "$work/from-wave.iqbin"
run "mat (waveStruct) -> IQBin  scipy.io.loadmat" "$python" - "$work/wave.mat" "$work/scipy-from-wave.iqbin" <<'EOF'
import struct, sys
import numpy as np
import scipy.io as sio
ws = sio.loadmat(sys.argv[1])["waveStruct"][0, 0]
iq = ws["waveform"].reshape(-1).astype("<c8")
with open(sys.argv[2], "wb") as f:
    f.write(struct.pack("<iiddd", 2, iq.size, float(ws["Fs"][0, 0]), 0.0, 0.0))
    f.write(bytes(1024))
    iq.tofile(f)
EOF
samples "mat (waveStruct) -> IQBin kelvo and the input" "$work/input.iqbin" "$work/from-wave.iqbin"
samples "mat (waveStruct) -> IQBin kelvo and scipy.io.loadmat" "$work/from-wave.iqbin" "$work/scipy-from-wave.iqbin"

# MAT 7.3 (HDF5) input: a "waveStruct" of the first 5 M samples (complex double,
# 80 MB), written by libmatio (bench/convert/tools/make_mat73.cpp) uncompressed
# and deflate-compressed (libmatio compresses slowly: over a minute), read by
# mat-wavegen beside python3 + h5py reading the same file and writing the same
# IQBin, three times each.
mat73_count=$(( count < 5000000 ? count : 5000000 ))
c++ -std=c++20 -O2 -I"$root/tests/support" "$root/bench/convert/tools/make_mat73.cpp" -lmatio -o "$work/make_mat73"
cat >"$work/h5py_wave.py" <<'EOF'
import struct, sys
import h5py
import numpy as np
with h5py.File(sys.argv[1], "r") as f:
    ws = f["waveStruct"]
    waveform = ws["waveform"][()].reshape(-1)
    iq = np.empty(waveform.size, dtype="<c8")
    iq.real = waveform["real"]
    iq.imag = waveform["imag"]
    rate = float(ws["Fs"][()].reshape(-1)[0])
with open(sys.argv[2], "wb") as f:
    f.write(struct.pack("<iiddd", 2, iq.size, rate, 0.0, 0.0))
    f.write(bytes(1024))
    iq.tofile(f)
EOF
for kind in plain compressed; do
  "$work/make_mat73" "$work/input.iqbin" "$mat73_count" "$kind" "$work/wave73.mat"
  for round in 1 2 3; do
    run "mat 7.3 $kind -> IQBin  kelvo mat-wavegen ($round)" "$bench" mat-wavegen "$work/wave73.mat" iqbin \
      "$work/from-wave73.iqbin"
    run "mat 7.3 $kind -> IQBin  python3 + h5py ($round)" "$python" "$work/h5py_wave.py" "$work/wave73.mat" \
      "$work/h5py-from-wave73.iqbin"
  done
  samples "mat 7.3 $kind -> IQBin kelvo and python3 + h5py" "$work/from-wave73.iqbin" "$work/h5py-from-wave73.iqbin"
  rm -f "$work/wave73.mat" "$work/from-wave73.iqbin" "$work/h5py-from-wave73.iqbin"
done

# ---- results --------------------------------------------------------------------
printf '%-58s %s\n' "conversion" "wall time, peak RSS"
printf '%s\n' "${rows[@]}"
if ((${#checks[@]} > 0)); then
  printf '%s\n' "${checks[@]}"
fi

# ---- the same conversions through the engine's worker thread ----------------------
echo
KELVO_CONVERT_BENCH="$bench" KELVO_ENGINE_BENCH="${KELVO_ENGINE_BENCH:-$(dirname "$bench")/kelvo-engine-bench}" \
  PYTHON="$python" "$root/bench/convert/engine.sh" "$count"
