#!/bin/busybox sh
# PID 1 of the kernel case's virtual machine: mounts what the checks need, loads the HID modules,
# runs the checks and powers the machine off. Its console output is the test's output.
/bin/busybox --install -s /bin
export PATH=/bin LD_LIBRARY_PATH=

mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
read -r up _ < /proc/uptime
echo
echo "UPTIME init-start $up"

# The HID core (with hidraw built in), the generic driver that binds a vendor-defined device (no
# hidraw node without it) and uhid, in that order: there is no modules.dep to resolve them.
for m in hid hid-generic uhid; do
    if ! insmod "/lib/modules/$m.ko"; then
        echo "CHECK insmod-$m FAILED: insmod /lib/modules/$m.ko"
        echo "SUMMARY passed=0 failed=1 (modules not loaded)"
        poweroff -f
    fi
done
# The uhid node comes with the module; wait a moment for devtmpfs to show it.
i=0
while [ ! -e /dev/uhid ] && [ $i -lt 100 ]; do sleep 0.01; i=$((i + 1)); done

/bin/kernel_check --cli /bin/rivulet-cli
echo "KERNEL_CHECK exit $?"
read -r up _ < /proc/uptime
echo "UPTIME checks-end $up"
poweroff -f
