// Runs the stand-in real-time server until interrupted: `npx tsx devtools/service/realtime/main.ts [port]`.
import { startRealtime } from './server';

const port = process.argv[2] ? Number(process.argv[2]) : undefined;
const server = await startRealtime({ port });
console.log(`stand-in real-time server on ${server.url} (push: POST http://localhost:${server.port}/__control/notify)`);

const stop = () => { void server.close().then(() => process.exit(0)); };
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
