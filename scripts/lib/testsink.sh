# The sink that the recordings read, alike on every test sound server: mono
# 32-bit float at 44100 Hz, the server's default, so that its monitor gives
# back what a client plays, bit for bit. Sourced by soundserver.sh and
# pulseaudio.sh.

readonly sink_name=tavvik_test
readonly sample_rate=44100
# module-null-sink's arguments for it.
readonly sink_arguments=("sink_name=$sink_name" "rate=$sample_rate" channels=1 format=float32le)

default_sink_is_ours()
{
    [[ $(pactl get-default-sink 2>/dev/null) == "$sink_name" ]]
}
