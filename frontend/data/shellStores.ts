// The stores of the customer data layer that the front-end shell finds by id: the targets,
// which the shell drives at window start, in its cross-window listeners and in its real-time
// channel, and whose counts its sidebar shows. (The customer store lends itself when it loads.)
export { useTargetsStore } from './targets';
