#!/bin/sh
# A sweep on a real Slurm: a cluster of one node (this host, 2 CPUs) started in a
# temporary folder, the jobs of `corvalo-train --slurm 4` submitted with their submit.sh,
# and the merged sweep.txt compared with the table of the same sweep run in one process.
# The daemons it started are stopped by their pids on every way out.
# usage: slurm_test.sh TRAINER EXAMPLES_DIR
set -eu
trainer=$1
examples=$2
swept="TRAINING=RPROP,BATCH MOMENTUM=0,0.9 GAIN=0.1,0.5"
trials=3
shards=4

fail() {
  echo "FAILED: $*"
  exit 1
}
# ctest takes status 77 as skipped; the reason is printed.
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: the test cluster's daemons run as root; this is user $(id -un)"
  exit 77
fi
PATH=$PATH:/usr/sbin:/sbin
for program in mungekey munged slurmctld slurmd sbatch squeue; do
  command -v "$program" >/dev/null || fail "$program is missing: scripts/install-deps.sh installs slurm-wlm and munge"
done

dir=$(mktemp -d /tmp/corvalo-slurm.XXXXXX)
chmod 755 "$dir"
stopDaemons() {
  status=$?
  for daemon in slurmd slurmctld munged; do
    pid=$(cat "$dir/$daemon.pid" 2>/dev/null || true)
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  # Gone within 10 s, or killed.
  for daemon in slurmd slurmctld munged; do
    pid=$(cat "$dir/$daemon.pid" 2>/dev/null || true)
    [ -n "$pid" ] || continue
    tries=0
    while kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 100 ]; do
      sleep 0.1
      tries=$((tries + 1))
    done
    kill -9 "$pid" 2>/dev/null || true
  done
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
    for log in slurmctld.log slurmd.log munged.log jobs/merge.log; do
      [ -f "$dir/$log" ] && { echo "---- $log"; tail -n 20 "$dir/$log"; }
    done
  fi
  rm -rf "$dir"
  exit "$status"
}
trap stopDaemons EXIT
trap 'exit 1' INT TERM HUP

freePort() { /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("", 0)); print(s.getsockname()[1])'; }
host=$(hostname -s)
mkdir "$dir/state" "$dir/spool" "$dir/work"
cat >"$dir/slurm.conf" <<EOF
ClusterName=corvalotest
SlurmctldHost=$host
SlurmctldPort=$(freePort)
SlurmdPort=$(freePort)
AuthType=auth/munge
AuthInfo=socket=$dir/munge.socket
CredType=cred/munge
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
MailProg=/bin/true
ReturnToService=2
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
NodeName=$host CPUs=2 State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF="$dir/slurm.conf"

mungekey -c -k "$dir/munge.key" || fail "mungekey could not make a key"
munged --socket="$dir/munge.socket" --key-file="$dir/munge.key" --pid-file="$dir/munged.pid" \
  --log-file="$dir/munged.log" --seed-file="$dir/munged.seed" || fail "munged did not start"
slurmctld -c || fail "slurmctld did not start"
slurmd -c || fail "slurmd did not start"
# Each writes its pid file once it runs in the background; the stop needs them.
for daemon in munged slurmctld slurmd; do
  tries=0
  until [ -s "$dir/$daemon.pid" ]; do
    [ "$tries" -lt 100 ] || fail "$daemon wrote no pid file within 10 s"
    sleep 0.1
    tries=$((tries + 1))
  done
done

cp "$examples/xor.net" "$examples/xor.trn" "$examples/xor.tst" "$dir/work/"
cd "$dir/work"
"$trainer" xor.net --sweep "$swept" --trials "$trials" --quiet >one.txt || fail "the sweep in one process failed"
sed -n '/^ranked by/,$p' one.txt >expected.txt
[ -s expected.txt ] || fail "the sweep in one process printed no table"
"$trainer" xor.net --sweep "$swept" --trials "$trials" --slurm "$shards" --slurm-dir "$dir/jobs" \
  --slurm-option "--time=5" || fail "corvalo-train --slurm failed"
"$dir/jobs/submit.sh" >submitted.txt || fail "submit.sh failed: $(cat submitted.txt)"
cat submitted.txt
grep -Eq '^shards: job [0-9]+ ' submitted.txt && grep -Eq '^merge: job [0-9]+,' submitted.txt ||
  fail "submit.sh did not print both job ids"

# Bounded: the jobs take a few seconds on an idle node.
waited=0
while [ ! -f "$dir/jobs/sweep.txt" ]; do
  [ "$waited" -lt 1200 ] || { squeue; fail "no sweep.txt after 120 s"; }
  sleep 0.1
  waited=$((waited + 1))
done
echo "merged after $((waited / 10)) s"
diff expected.txt "$dir/jobs/sweep.txt" || fail "the merged table differs from the sweep run in one process"
[ -s "$dir/jobs/sweep.json" ] || fail "no sweep.json"
for i in 0 1 2 3; do [ -s "$dir/jobs/shard-$i.json" ] || fail "no shard-$i.json"; done
