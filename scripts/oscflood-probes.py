#!/usr/bin/env python3
# Probes lost under an OSC flood: starts the editor program (argument 1) with
# a new project, floods slice 1's corner on 127.0.0.1:7555 at RATE messages a
# second (argument 2), steadily or in bursts of BURST seconds every 1.2 s
# (argument 3), and sends 11 probes (refused mesh qualities, each logged when
# handled) in the middle of the flood; prints how many were handled and the
# kernel's drop count of the port's socket. Loopback only: run it in a
# network namespace of its own and under an X server, e.g.
#   ip netns add probe && ip -n probe link set lo up
#   ip netns exec probe scripts/with-xserver.sh scripts/oscflood-probes.py build-test/Editor/Orbel2Pro 100000 0.1
import os, shutil, socket, struct, subprocess, sys, tempfile, threading, time
editor, rate = sys.argv[1], int(sys.argv[2])
burst = float(sys.argv[3]) if len(sys.argv) > 3 else 0.0  # seconds of flood in each 1.2 s, 0: steady
def osc(addr, tag, val):
    def pad(b): return b + b'\0' * (4 - len(b) % 4)
    return pad(addr.encode()) + pad((',' + tag).encode()) + struct.pack('>' + ('f' if tag == 'f' else 'i'), val)
root = tempfile.mkdtemp(prefix='probe')
env = dict(os.environ)
for k, d in (('HOME', 'home'), ('XDG_CONFIG_HOME', 'config'), ('XDG_DATA_HOME', 'data'), ('XDG_RUNTIME_DIR', 'runtime')):
    p = os.path.join(root, d); os.makedirs(p, mode=0o700, exist_ok=True); env[k] = p
env['ASAN_OPTIONS'] = 'detect_leaks=0'; env['QT_QPA_PLATFORM'] = 'xcb'
out = open(os.path.join(root, 'out.txt'), 'wb')
proc = subprocess.Popen([editor, os.path.join(root, 'absent.orb'), '--disablerestore'], env=env, stdout=out, stderr=subprocess.STDOUT)
def log(): return open(os.path.join(root, 'out.txt'), 'rb').read()
t0 = time.time()
while b'OSC listening is started' not in log() or b'Start complete' not in log():
    if time.time() - t0 > 120: print('no start'); proc.kill(); sys.exit(1)
    time.sleep(0.2)
time.sleep(1)
msgs = [osc('/orbel/slice1/output/topleft/x', 'f', (i % 100) / 100.0) for i in range(100)]
running = True; sent = [0]
def flood():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); start = time.time(); n = 0
    while running:
        el = time.time() - start
        if burst and (el % 1.2) > burst:
            time.sleep(0.0002); continue
        owed = int(((el // 1.2) * burst + min(el % 1.2, burst) if burst else el) * rate)
        while n < owed:
            s.sendto(msgs[n % 100], ('127.0.0.1', 7555)); n += 1
        time.sleep(0.0002)
    sent[0] = n
t1 = time.time(); th = threading.Thread(target=flood); th.start()
time.sleep(2)
ps = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
time.sleep(2.4 - 2 if burst else 0)
for i in range(11):
    if burst:
        # in the middle of a burst
        while ((time.time() - t1) % 1.2) < burst / 2: time.sleep(0.001)
    ps.sendto(osc('/orbel/slice1/quality', 'i', 50 + i), ('127.0.0.1', 7555)); time.sleep(1.2 - (burst / 2 if burst else 0))
time.sleep(1)
running = False; th.join()
secs = time.time()
time.sleep(3)
# kernel drop counter of the socket on port 7555 (/proc/net/udp6 and udp)
drops = None
for f in ('/proc/net/udp6', '/proc/net/udp'):
    for line in open(f).read().splitlines()[1:]:
        parts = line.split()
        if parts[1].endswith(':1D83'): drops = int(parts[-1])
text = log()
handled = sum(1 for i in range(11) if (b'QVariant(int, %d) is refused' % (50 + i)) in text)
proc.terminate(); proc.wait(60)
lines = [l for l in text.decode('utf-8', 'replace').splitlines() if 'dropped' in l or 'receive buffer' in l]
print('rate', rate, 'sent', sent[0], 'probes handled', handled, 'of 11; kernel drops', drops)
for l in lines[:8]: print('  ', l[-160:])
shutil.rmtree(root, ignore_errors=True)
